#pragma once

#include <string>

namespace PlatformExecutablePath {

// Full path of the running executable (from /proc/self/exe); empty when
// it cannot be read.
std::string executablePath();
// Its folder, without a trailing "/".
std::string executableFolder();

} // namespace PlatformExecutablePath
