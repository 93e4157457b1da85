#pragma once

#include <string>

namespace PlatformRuntimeDir {

// The per-user runtime folder for locks, sockets and the window index:
// $ZELK_RUNTIME_DIR, else $XDG_RUNTIME_DIR/zelk, else $TMPDIR/zelk-<uid>
// ($TMPDIR defaults to /tmp). Created with mode 0700; a folder that is a
// link or owned by another user is refused, so nobody can plant locks or
// sockets in it; write bits for others are taken away. When the name in the
// temporary folder is refused, the private folder
// $XDG_STATE_HOME/zelk/runtime (~/.local/state/zelk/runtime) is used, with
// the same checks. Empty when no folder passes them.
std::string runtimeDir();

// Empty, or one sentence for the log saying that the temporary folder's
// name was taken by someone else and which private folder is used instead
// (of the folder runtimeDir() answers now).
std::string fallbackNote();

// Creates a folder and its parents with the given mode (existing ones are
// left as they are). True when the folder exists afterwards.
bool makePath(const std::string &path, unsigned mode);

// Writes data to path through a temporary file in the same folder and a
// rename, so readers see the old or the new content, never a mix.
bool writeFileAtomic(const std::string &path, const std::string &data, unsigned mode);

// Reads a whole file. False when it cannot be opened.
bool readFile(const std::string &path, std::string *data);

} // namespace PlatformRuntimeDir
