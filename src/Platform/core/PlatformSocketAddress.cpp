#include "Platform/core/PlatformSocketAddress.h"

#include "Platform/core/PlatformRuntimeDir.h"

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

std::string inFolder(const std::string &folder, const std::string &name)
{
    if (folder.empty() || name.empty() || name.size() > MaxNameLength || name == "." || name == ".."
        || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return std::string();
    std::string path = folder + "/" + name;
    if (path.size() <= MaxPathLength)
        return path;
    const int fd = folderDescriptor(folder);
    if (fd < 0)
        return std::string();
    return "/proc/self/fd/" + std::to_string(fd) + "/" + name;
}

} // namespace

std::string inRuntimeDir(const std::string &name)
{
    return inFolder(PlatformRuntimeDir::runtimeDir(), name);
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
