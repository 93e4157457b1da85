#pragma once

#include <cstddef>
#include <string>

// Names that fit the folder they go in: the longest name a folder holds,
// and a name shortened to it the same way every time. Names are UTF-8
// bytes and give way only between whole characters; a name shortened with
// a mark ("~" and 16 hex digits of the SHA-256 of what gave way) keeps
// apart from every other name that begins alike.
namespace PlatformNameFit {

// The folder of path ("." for a bare name, "/" for one right below the root).
std::string folderOf(const std::string &path);

// The longest name, in bytes, that folder (a descriptor, or AT_FDCWD)
// holds, as its file system reports it but never over 255: one that
// reports more counts otherwise (FAT: 255 UTF-16 units, which 255 bytes of
// UTF-8 never exceed).
size_t nameLimit(int folder);
// The same for the folder at path, or the nearest one above it that exists
// (a folder still to be made lies on its parent's file system).
size_t nameLimitAt(const std::string &path);

// head + tail where that fits in limit bytes. Otherwise head gives way,
// whole characters from its end, and tail stays. marked: a head that gave
// way is followed by the mark of the whole of it, so a name always gets
// the same short form. A tail that leaves no room goes with head.
std::string fitName(const std::string &head, const std::string &tail, size_t limit, bool marked);

// A name of ours beside name (in folder, a descriptor or AT_FDCWD; a
// path's last component): name followed by suffix, fitted, marked, into
// what the folder holds.
std::string besideName(int folder, const std::string &name, const std::string &suffix);

// Where the suffix of path's last component begins: at its last ".", or at
// the end for a folder and for a name without one.
size_t suffixAt(const std::string &path, bool folder);
// Where the stem of path's last component ends, with textBytes to go
// between stem and suffix: at the suffix where it stays whole beside that
// text and a mark in what the folder holds (fitName's rule for a tail), at
// the end otherwise: text after the last "." too long to be kept whole is
// no suffix but part of the stem, which gives way from its end.
size_t insertAt(const std::string &path, bool folder, size_t textBytes);
// path as its folder holds it: the stem of its last component gives way,
// marked.
std::string heldName(const std::string &path, bool folder);
// path with text put between the stem and the suffix of its last
// component, as its folder holds it: the stem gives way, unmarked, but a
// mark that an earlier fitting left at its end stays beside text.
std::string insertedName(const std::string &path, bool folder, const std::string &text);

} // namespace PlatformNameFit
