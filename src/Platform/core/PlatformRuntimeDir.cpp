#include "Platform/core/PlatformRuntimeDir.h"

#include "Platform/core/PlatformSocketAddress.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makePath(path.substr(0, slash), mode))
        return false;
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        return false;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// The folder exists (made with mode 0700 when it did not), is a folder of
// ours and not a link; a group or world write bit is taken away.
bool usableDir(const std::string &dir)
{
    struct stat st {};
    // One look when it is there already (probes of locks come often).
    if (::lstat(dir.c_str(), &st) != 0 && (!makePath(dir, 0700) || ::lstat(dir.c_str(), &st) != 0))
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        ::chmod(dir.c_str(), 0700);
    return true;
}


// The folder the environment names; nothing on disk takes part.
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

} // namespace

std::string runtimeDir()
{
    const std::string dir = configuredDir();
    return !dir.empty() && usableDir(dir) ? dir : std::string();
}

std::string anchorDir()
{
    // From the home alone, like the runtime folder: every program of the
    // user meets the same anchors however it was started.
    const std::string home = homeDir();
    if (home.empty())
        return std::string();
    const std::string dir = home + "/.local/state/zelk/anchor";
    return usableDir(dir) ? dir : std::string();
}

std::string note()
{
    const std::string dir = configuredDir();
    if (dir.empty())
        return "no runtime folder: neither a session folder nor a home folder is known";
    if (!usableDir(dir))
        return "the runtime folder " + dir + " cannot be made or is not ours; locks and sockets are not available";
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
