#!/usr/bin/env python3
"""Checks that the libraries of src/ depend one way.

Every quoted include in src/ names its folder from src ("Common/bus/X.h").
A file may include only from its own layer or the layers below it (the
table below); no header reaches itself through the headers it includes.
The stand-ins of outside systems may include from src, but never from a
deliverable's folder, in an include line or in their build lists: what
they share with the product (the interfaces of outside libraries, the wire
schema, the update package format) lives in a low folder. Exits
1 and names each offending line or circle.

Usage: check-include-graph.py [source-root [standins-root]]
(the standins root defaults to standins/ beside the default source root)
"""
import os
import re
import sys

# Folder -> folders its files may include from (itself included). Longest
# prefix wins, so Platform/core is stricter than Platform.
ALLOWED = {
    'Platform/core': ['Platform/core'],
    'Tunnel': ['Platform/core', 'Tunnel'],
    'Platform': ['Platform'],
    'Base': ['Platform', 'Base'],
    'Cipher': ['Platform', 'Base', 'Cipher'],
    'Controls': ['Platform', 'Base', 'Controls'],
    'Common': ['Platform', 'Base', 'Cipher', 'Interfaces', 'Common', 'Download/api'],
    'CommonFunc': ['Platform', 'Base', 'Cipher', 'Controls', 'Interfaces', 'Common', 'CommonFunc'],
    'Download': ['Platform/core', 'Tunnel', 'Download'],
    # Interfaces of the outside libraries the program loads (the login
    # library, single sign-on, the desktop platform, channel pages), which
    # the stand-ins implement.
    'Interfaces': ['Platform', 'Base', 'Interfaces'],
    # The update package format (plain C++): the updater and the installer
    # stand-in read it, the main program checks the updaters it downloads.
    'UpdatePackage': ['UpdatePackage'],
    'Update': ['Platform', 'Base', 'Cipher', 'Controls', 'Common', 'CommonFunc', 'Download/api', 'UpdatePackage',
               'Update'],
}
# Inside a deliverable, feature folders stand on floors, lowest first: a
# folder may include its own floor and the ones below it. The deliverable's
# own top folder (its main) may include every floor; a feature folder not
# on the list is an error, so a new folder gets its floor when it is made.
FLOORS = {
    'App': (['Platform', 'Base', 'Cipher', 'Controls', 'Common', 'CommonFunc', 'Download/api', 'Tunnel',
             'Interfaces', 'UpdatePackage'],
            ['Shared', 'Resources', 'Service', 'WebService', 'Settings/Skins', 'Settings/Tour',
             'Settings/Options', 'Settings/Feedback', 'Settings/SystemSettings', 'Update', 'About', 'Channels',
             'MainMenu', 'UserCard', 'FloatingBar', 'ToolBar', 'MainWindow', 'Startup']),
    # Records and the local identity, the wire, links (no job, no box),
    # jobs and receptions, windows, the module object and the plug-in glue.
    'FileTrans': (['Platform', 'Base', 'Cipher', 'Controls', 'Interfaces', 'Common', 'CommonFunc', 'Download/api'],
                  ['Resources', 'Records', 'ProtoClass', 'Connection', 'Engine', 'Windows', 'Module', 'plugin']),
}
for _top, (_below, _floors) in FLOORS.items():
    ALLOWED[_top] = _below + [_top]
    for _i, _floor in enumerate(_floors):
        ALLOWED[_top + '/' + _floor] = _below + [_top + '/' + f for f in _floors[:_i + 1]]
# The deliverables' folders: no stand-in includes from them.
DELIVERABLES = ['App', 'FileTrans', 'Update']
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.c')
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.M)
# A path into src in a build list: ${ZELK_SOURCE_ROOT}/<folder>/...
SOURCE_PATH = re.compile(r'\$\{ZELK_SOURCE_ROOT\}/([\w./-]+)')


def layer_of(path):
    best = None
    for folder in ALLOWED:
        if path == folder or path.startswith(folder + '/'):
            if best is None or len(folder) > len(best):
                best = folder
    # A floored deliverable's top entry covers only the files right in it.
    if best in FLOORS and '/' in path[len(best) + 1:]:
        return None
    return best


def within(path, folders):
    return any(path == f or path.startswith(f + '/') for f in folders)


def find_cycles(graph):
    """Strongly connected components with more than one node (Tarjan)."""
    index, low, on_stack, stack, out = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                out.append(sorted(comp))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return out


def check_standins(root, standins, problems):
    for dirpath, _, files in os.walk(standins):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES + ('.cmake',)) and name != 'CMakeLists.txt':
                continue
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, standins).replace(os.sep, '/')
            with open(full, encoding='utf-8', errors='replace') as f:
                text = f.read()
            for m in INCLUDE.finditer(text):
                target = m.group(1)
                if within(target, DELIVERABLES) and os.path.exists(os.path.join(root, target)):
                    line = text.count('\n', 0, m.start()) + 1
                    problems.append('standins/%s:%d: "%s" is in a deliverable\'s folder' % (rel, line, target))
            if name == 'CMakeLists.txt' or name.endswith('.cmake'):
                for m in SOURCE_PATH.finditer(text):
                    if within(m.group(1), DELIVERABLES):
                        line = text.count('\n', 0, m.start()) + 1
                        problems.append('standins/%s:%d: builds from a deliverable\'s folder (%s)' % (
                            rel, line, m.group(0)))


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, 'src'))
    standins = sys.argv[2] if len(sys.argv) > 2 else (None if len(sys.argv) > 1 else os.path.join(here, 'standins'))
    problems = []
    if standins:
        check_standins(root, os.path.abspath(standins), problems)
    headers = {}  # "Common/bus/VekMessageCenter.h" -> headers it includes
    for dirpath, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root).replace(os.sep, '/')
            layer = layer_of(rel)
            with open(full, encoding='utf-8', errors='replace') as f:
                text = f.read()
            deps = headers.setdefault(rel, set()) if rel.endswith(('.h', '.hpp')) else set()
            for m in INCLUDE.finditer(text):
                target = m.group(1)
                line = text.count('\n', 0, m.start()) + 1
                if os.path.exists(os.path.join(root, target)):
                    if layer is None:
                        problems.append('%s:%d: folder %s is not in the layer table' % (
                            rel, line, os.path.dirname(rel)))
                    elif not within(target, ALLOWED[layer]):
                        problems.append('%s:%d: "%s" reaches above %s' % (rel, line, target, layer))
                    deps.add(target)
                elif os.path.exists(os.path.join(dirpath, target)) and '/' not in target:
                    problems.append('%s:%d: "%s" must be spelled from src (%s)' % (
                        rel, line, target, os.path.relpath(os.path.join(dirpath, target), root)))
                # Anything else is generated (protobuf) or a moc file.
    for cycle in find_cycles(headers):
        problems.append('include circle: ' + ' -> '.join(cycle))
    for p in problems:
        print(p)
    if problems:
        print('%d include-graph problem(s)' % len(problems))
        return 1
    print('include graph: %d headers, one way, no circles' % len(headers))
    return 0


if __name__ == '__main__':
    sys.exit(main())
