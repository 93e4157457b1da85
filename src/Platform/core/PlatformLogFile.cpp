/*
 * Appends bytes to log files and picks the folder they go in, keeping no state between calls.
 * chooseFolder takes the install folder if it passes isPrivateFolder and is writable, else it
 * falls back to userLogFolder, which puts its own folder through the same check. append relies on
 * neither and checks the file it has opened.
 */
#include "Platform/core/PlatformLogFile.h"

#include "Platform/core/PlatformRuntimeDir.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PlatformLogFile {

bool append(const std::string &path, const char *data, size_t size)
{
    if (path.empty())
        return false;
    // O_NONBLOCK: opening a FIFO for writing would otherwise wait for a
    // reader for ever, with the caller's log lock held.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0)
        return false;
    struct stat st {};
    // Asked of the descriptor, not the path, so the answers hold for the very file written even if
    // the name changes meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        ::close(fd);
        return false;
    }
    // Only the owner's bits survive: 0644 becomes 0600. If fchmod fails, the bytes are still
    // appended.
    if ((st.st_mode & 077) != 0)
        ::fchmod(fd, st.st_mode & 0700);
    bool ok = true;
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        // After a short write the rest follows: of 100 bytes with 60 taken, the next pass sends
        // 40, and another process's append may land between.
        data += n;
        size -= size_t(n);
    }
    ::close(fd);
    return ok;
}

bool isPrivateFolder(const std::string &folder)
{
    struct stat st {};
    // Only write bits count: 0755 passes, 0775 does not.
    return !folder.empty() && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
           && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string userLogFolder()
{
    std::string data;
    // A relative XDG_DATA_HOME counts as unset.
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        data = xdg;
    else if (const std::string home = PlatformRuntimeDir::homeDir(); !home.empty())
        data = home + "/.local/share";
    else
        return std::string();
    const std::string folder = data + "/Zelk/log";
    if (!PlatformRuntimeDir::makePath(folder, 0700) || !isPrivateFolder(folder))
        return std::string();
    return folder;
}

std::string chooseFolder(const std::string &installFolder, bool create, std::string *why)
{
    struct stat st {};
    const bool exists = ::lstat(installFolder.c_str(), &st) == 0;
    if (!exists && !create)
        return std::string();
    // The result can be ignored, as the check below also fails for a folder that was not made.
    if (!exists)
        PlatformRuntimeDir::makePath(installFolder, 0700);
    // A private folder may still be unwritable, for example with mode 0500.
    if (isPrivateFolder(installFolder) && ::access(installFolder.c_str(), W_OK | X_OK) == 0)
        return installFolder;
    const std::string own = userLogFolder();
    if (why)
        *why = "the log folder " + installFolder + " is not this user's own or cannot be written; the log is kept in "
               + (own.empty() ? std::string("no folder") : own);
    return own;
}

} // namespace PlatformLogFile
