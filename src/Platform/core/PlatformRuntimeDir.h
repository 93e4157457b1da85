#pragma once

#include <string>

namespace PlatformRuntimeDir {

// The per-user runtime folder for locks, sockets and the window index:
// $ZELK_RUNTIME_DIR, else $XDG_RUNTIME_DIR/zelk, else the private folder
// <home>/.local/state/zelk/runtime (home: $HOME, else the account's). The
// answer follows from the environment alone, never from what happens to lie
// in a shared folder, so it stays the same for the whole process and for
// every program of the user however it was started (a terminal and a
// desktop launcher may differ in $TMPDIR). Created with mode 0700; a folder
// that is a link or owned by another user is refused (empty answer), so
// nobody can plant locks or sockets in it; write bits for others are taken
// away.
std::string runtimeDir();

// The folder the environment names, whether or not it is there; nothing on
// disk takes part.
std::string configuredDir();

// The runtime folder when it is there and passes the checks; makes nothing
// (for lookups that must leave no trace).
std::string existingRuntimeDir();

// The user's home folder: $HOME when it is absolute, else the account's;
// empty when neither is known.
std::string homeDir();

// Empty, or one sentence for the log when the runtime folder is refused
// (with the reason: a link or a file where the folder belongs, another
// user's, a read-only or full file system), or sockets cannot be named in
// it.
std::string note();

// Creates a folder and its parents with the given mode (existing ones are
// left as they are). True when the folder exists afterwards.
bool makePath(const std::string &path, unsigned mode);

// Writes data to path through a temporary file in the same folder and a
// rename, so readers see the old or the new content, never a mix.
bool writeFileAtomic(const std::string &path, const std::string &data, unsigned mode);

// Reads a whole file. False when it cannot be opened.
bool readFile(const std::string &path, std::string *data);

} // namespace PlatformRuntimeDir
