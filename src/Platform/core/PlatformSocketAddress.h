#pragma once

#include <string>

struct sockaddr_un;

// Every local socket of the programs lives in the per-user runtime folder
// and is named here. A socket address holds at most MaxPathLength bytes of
// path, which a long home or session folder overruns; such a folder is then
// reached through this process's own descriptor of it
// ("/proc/self/fd/<n>/<name>"), a name nobody else can make or take. The
// descriptor is opened once per folder and kept for the life of the process,
// so a path handed out stays valid and never comes to mean another folder.
// Servers bind through the descriptor whenever there is one: a server removes
// its socket by the path it bound when it closes, and after the folder was
// removed and made again the plain path names the new folder, where another
// server may have made that socket meanwhile.
namespace PlatformSocketAddress {

// sun_path less its terminating NUL.
constexpr size_t MaxPathLength = 107;

// The longest socket name; the descriptor form has room for it always.
constexpr size_t MaxNameLength = 64;

// The path that binds or reaches the socket `name` (a plain file name) in
// the runtime folder: the folder's own path when it fits, else the
// descriptor path. Empty when the runtime folder is unusable, the name is
// not a plain file name of at most MaxNameLength bytes, or the folder
// cannot be opened.
std::string inRuntimeDir(const std::string &name);

// The path a server binds for the socket `name`: the descriptor form when
// the kernel's process folder gives one, else the plain path when it fits.
// Empty as for inRuntimeDir.
std::string forServer(const std::string &name);

// Whether a folder can be reached through a descriptor of it here: the
// kernel's process folder is mounted ("/proc"; $ZELK_PROC_DIR names another
// place, for tests of a system without it).
bool descriptorPathsWork();

// A socket address for path; false (address untouched) when it does not fit.
bool fill(const std::string &path, sockaddr_un *address);

} // namespace PlatformSocketAddress
