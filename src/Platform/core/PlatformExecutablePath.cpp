/*
 * Asks the kernel for the program's path and derives the folder by cutting at the last slash.
 */
#include "Platform/core/PlatformExecutablePath.h"

#include <unistd.h>

namespace PlatformExecutablePath {

std::string executablePath()
{
    char buf[4096];
    // readlink writes no terminator, so n sets the string's length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

std::string executableFolder()
{
    const std::string path = executablePath();
    const size_t slash = path.rfind('/');
    // "/opt/app/run" gives "/opt/app"; "/run" gives an empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace PlatformExecutablePath
