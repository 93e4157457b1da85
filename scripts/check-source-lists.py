#!/usr/bin/env python3
"""Checks that every source file below src/ is named in a CMakeLists.txt.

Sources are listed by hand in each folder's CMakeLists.txt (nothing is
globbed), so a file added to the tree but not to its list would silently
not be built. A file counts as listed when its path relative to the folder
of the nearest CMakeLists.txt above it appears in that file. Exits 1 and
names each file that is not listed.

Usage: check-source-lists.py [source-root]
"""
import os
import re
import sys

SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.c', '.proto', '.ui', '.qrc')


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'src'))
    tokens = {}  # folder of a CMakeLists.txt -> set of words in it
    missing = []
    count = 0
    for dirpath, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith(SUFFIXES):
                continue
            count += 1
            full = os.path.join(dirpath, name)
            owner = dirpath
            while not os.path.exists(os.path.join(owner, 'CMakeLists.txt')) and owner != root:
                owner = os.path.dirname(owner)
            if owner not in tokens:
                path = os.path.join(owner, 'CMakeLists.txt')
                text = open(path, encoding='utf-8').read() if os.path.exists(path) else ''
                tokens[owner] = set(re.findall(r'[^\s()"]+', text))
            rel = os.path.relpath(full, owner).replace(os.sep, '/')
            words = tokens[owner]
            if rel not in words and not any(w.endswith('/' + rel) for w in words):
                missing.append(os.path.relpath(full, root).replace(os.sep, '/'))
    for m in missing:
        print('%s is in no CMakeLists.txt source list' % m)
    if missing:
        print('%d unlisted source(s)' % len(missing))
        return 1
    print('source lists: all %d files listed' % count)
    return 0


if __name__ == '__main__':
    sys.exit(main())
