#pragma once

#include <string>

namespace PlatformRuntimeDir {

// The per-user runtime folder for locks, sockets and the window index:
// $ZELK_RUNTIME_DIR, else $XDG_RUNTIME_DIR/zelk, else /tmp/zelk-<uid>.
// Created with mode 0700; a folder owned by another user or open to others
// is refused (empty result), so nobody can plant locks or sockets in it.
std::string runtimeDir();

// Creates a folder and its parents with the given mode (existing ones are
// left as they are). True when the folder exists afterwards.
bool makePath(const std::string &path, unsigned mode);

// Writes data to path through a temporary file in the same folder and a
// rename, so readers see the old or the new content, never a mix.
bool writeFileAtomic(const std::string &path, const std::string &data, unsigned mode);

// Reads a whole file. False when it cannot be opened.
bool readFile(const std::string &path, std::string *data);

} // namespace PlatformRuntimeDir
