#pragma once

#include <QString>

// Named pipes "//./Pipe/<name>" live as local sockets in the per-user
// runtime folder. A name is checked before it becomes a path: the prefix
// (letter case of "Pipe" free), then a name of at most MaxNameLength
// characters of letters, digits and "_-.{}" in parts split by single "/",
// none of them "." or "..". Names compare without regard to letter case.
namespace PlatformPipeNames {

constexpr int MaxNameLength = 200;

bool isValidPipeName(const QString &pipeName);

// The socket path of a valid pipe name; empty for an invalid one or when
// the runtime folder is unusable.
QString socketPath(const QString &pipeName);
// Where the pipe's server binds the same socket (PlatformSocketAddress::forServer).
QString serverSocketPath(const QString &pipeName);

} // namespace PlatformPipeNames
