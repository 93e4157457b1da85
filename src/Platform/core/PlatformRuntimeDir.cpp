#include "Platform/core/PlatformRuntimeDir.h"

#include "Platform/core/PlatformSocketAddress.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace PlatformRuntimeDir {

bool makePath(const std::string &path, unsigned mode)
{
    if (path.empty())
        return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        errno = ENOTDIR; // the reason a caller reports
        return false;
    }
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makePath(path.substr(0, slash), mode))
        return false;
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        return false;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// Empty when the folder is there (made with mode 0700 when make is set and
// it was not), is a folder of ours and not a link, else why not; a group or
// world write bit is taken away.
std::string whyUnusable(const std::string &dir, bool make)
{
    struct stat st {};
    // One look when it is there already (probes of locks come often).
    if (::lstat(dir.c_str(), &st) != 0) {
        if (!make)
            return "it is not there";
        if (!makePath(dir, 0700))
            return std::strerror(errno);
        if (::lstat(dir.c_str(), &st) != 0)
            return std::strerror(errno);
    }
    if (S_ISLNK(st.st_mode))
        return "it is a link";
    if (!S_ISDIR(st.st_mode))
        return "a file is where the folder belongs";
    if (st.st_uid != ::getuid())
        return "it belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        ::chmod(dir.c_str(), 0700);
    return std::string();
}

// Empty when a small file can be written in the folder, else why not (a
// read-only or full file system).
std::string whyUnwritable(const std::string &dir)
{
    std::string probe = dir + "/.probe-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return std::strerror(errno);
    std::string why;
    const char byte = 0;
    if (::write(fd, &byte, 1) != 1 || ::fsync(fd) != 0)
        why = std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return why;
}

} // namespace

std::string configuredDir()
{
    if (const char *env = std::getenv("ZELK_RUNTIME_DIR"); env && *env)
        return env;
    if (const char *xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg)
        return std::string(xdg) + "/zelk";
    // Without a session folder: a place below the user's own home, which no
    // other user can make first or take away ($TMPDIR and $XDG_STATE_HOME
    // play no part: they differ between the ways a program is started).
    const std::string home = homeDir();
    return home.empty() ? std::string() : home + "/.local/state/zelk/runtime";
}

std::string runtimeDir()
{
    const std::string dir = configuredDir();
    return !dir.empty() && whyUnusable(dir, true).empty() ? dir : std::string();
}

std::string existingRuntimeDir()
{
    const std::string dir = configuredDir();
    return !dir.empty() && whyUnusable(dir, false).empty() ? dir : std::string();
}

std::string note()
{
    const std::string dir = configuredDir();
    if (dir.empty())
        return "no runtime folder: neither a session folder nor a home folder is known";
    std::string why = whyUnusable(dir, true);
    if (why.empty())
        why = whyUnwritable(dir);
    if (!why.empty())
        return "the runtime folder " + dir + " cannot be used (" + why + "); locks and sockets are not available";
    if (!PlatformSocketAddress::inRuntimeDir(std::string(PlatformSocketAddress::MaxNameLength, 'x')).empty())
        return std::string();
    if (!PlatformSocketAddress::descriptorPathsWork())
        return "the runtime folder " + dir + " is too long a path for a socket address, and without /proc it "
               "cannot be reached through a descriptor either; pipes and window messages are not available";
    return "the runtime folder " + dir + " is too long a path for the sockets in it and cannot be opened";
}

bool writeFileAtomic(const std::string &path, const std::string &data, unsigned mode)
{
    std::string tmpl = path + ".XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return false;
    ::fchmod(fd, mode);
    const char *p = data.data();
    size_t left = data.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(tmpl.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok)
        ::unlink(tmpl.c_str());
    return ok;
}

bool readFile(const std::string &path, std::string *data)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    data->clear();
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        data->append(buf, size_t(n));
    }
    ::close(fd);
    return true;
}

std::string homeDir()
{
    if (const char *home = std::getenv("HOME"); home && *home == '/')
        return home;
    struct passwd pw {};
    struct passwd *found = nullptr;
    std::vector<char> buf(16384);
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir
        && *found->pw_dir == '/')
        return found->pw_dir;
    return std::string();
}

} // namespace PlatformRuntimeDir
