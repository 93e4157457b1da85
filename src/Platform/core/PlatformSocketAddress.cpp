#include "Platform/core/PlatformSocketAddress.h"

#include "Platform/core/PlatformRuntimeDir.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace PlatformSocketAddress {

namespace {

struct FolderHandle
{
    std::string path;
    dev_t dev;
    ino_t ino;
    int fd;
};

// A descriptor of folder as it is now, or -1. Descriptors are never closed:
// a server bound through one removes its socket through the same path when
// it closes, and a reused number would point that at another folder. A
// folder made again under the same path gets a new descriptor.
int folderDescriptor(const std::string &folder)
{
    static std::mutex lock;
    static std::vector<FolderHandle> handles;
    struct stat now {};
    if (::lstat(folder.c_str(), &now) != 0 || !S_ISDIR(now.st_mode))
        return -1;
    std::lock_guard<std::mutex> guard(lock);
    for (const FolderHandle &h : handles) {
        if (h.path == folder && h.dev == now.st_dev && h.ino == now.st_ino)
            return h.fd;
    }
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISDIR(opened.st_mode) || opened.st_uid != ::getuid()) {
        ::close(fd);
        return -1;
    }
    handles.push_back({folder, opened.st_dev, opened.st_ino, fd});
    return fd;
}

std::string procDir()
{
    if (const char *env = std::getenv("ZELK_PROC_DIR"); env && *env)
        return env;
    return "/proc";
}

// The path through descriptor fd when it leads to the folder fd was opened
// on; empty when the kernel's process folder is not there to resolve it.
std::string viaDescriptor(int fd, const std::string &name)
{
    const std::string link = procDir() + "/self/fd/" + std::to_string(fd);
    struct stat opened {};
    struct stat reached {};
    if (::fstat(fd, &opened) != 0 || ::stat(link.c_str(), &reached) != 0 || reached.st_dev != opened.st_dev
        || reached.st_ino != opened.st_ino)
        return std::string();
    const std::string path = link + "/" + name;
    return path.size() <= MaxPathLength ? path : std::string();
}

bool validName(const std::string &name)
{
    return !name.empty() && name.size() <= MaxNameLength && name != "." && name != ".."
           && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string inFolder(const std::string &folder, const std::string &name, bool preferDescriptor)
{
    if (folder.empty() || !validName(name))
        return std::string();
    const std::string plain = folder + "/" + name;
    const bool fits = plain.size() <= MaxPathLength;
    if (fits && !preferDescriptor)
        return plain;
    const int fd = folderDescriptor(folder);
    std::string path = fd >= 0 ? viaDescriptor(fd, name) : std::string();
    if (path.empty() && fits)
        path = plain;
    return path;
}

} // namespace

std::string inRuntimeDir(const std::string &name)
{
    return inFolder(PlatformRuntimeDir::runtimeDir(), name, false);
}

std::string forServer(const std::string &name)
{
    return inFolder(PlatformRuntimeDir::runtimeDir(), name, true);
}

bool descriptorPathsWork()
{
    const int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool works = !viaDescriptor(fd, "x").empty();
    ::close(fd);
    return works;
}

bool fill(const std::string &path, sockaddr_un *address)
{
    if (path.empty() || path.size() > MaxPathLength || path.find('\0') != std::string::npos)
        return false;
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path.data(), path.size());
    return true;
}

} // namespace PlatformSocketAddress
