#include "Platform/core/PlatformRuntimeDir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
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

// Why the last answer is not the usual folder, for the log.
std::mutex noteLock;
std::string note;

// The folder exists (made with mode 0700 when it did not), is a folder of
// ours and not a link; a group or world write bit is taken away.
bool usableDir(const std::string &dir)
{
    if (!makePath(dir, 0700))
        return false;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        ::chmod(dir.c_str(), 0700);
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

// The user's own place when the shared name in the temporary folder is
// taken: $XDG_STATE_HOME/zelk/runtime, else ~/.local/state/zelk/runtime.
std::string privateDir()
{
    if (const char *state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::string(state) + "/zelk/runtime";
    const std::string home = homeDir();
    return home.empty() ? std::string() : home + "/.local/state/zelk/runtime";
}

} // namespace

std::string runtimeDir()
{
    if (const char *env = std::getenv("ZELK_RUNTIME_DIR"); env && *env)
        return usableDir(env) ? std::string(env) : std::string();
    if (const char *xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
        const std::string dir = std::string(xdg) + "/zelk";
        return usableDir(dir) ? dir : std::string();
    }
    // A name every user can make first: whoever made it must not be able to
    // take our locks and sockets away, so another user's folder sends us to
    // one of our own.
    const char *tmp = std::getenv("TMPDIR");
    const std::string shared = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/zelk-" + std::to_string(::getuid());
    std::string dir;
    std::string why;
    if (usableDir(shared)) {
        dir = shared;
    } else {
        const std::string own = privateDir();
        if (!own.empty() && usableDir(own))
            dir = own;
        why = "the runtime folder " + shared + " is not ours; using " + (dir.empty() ? "none" : dir);
    }
    std::lock_guard<std::mutex> guard(noteLock);
    note = why;
    return dir;
}

std::string fallbackNote()
{
    runtimeDir();
    std::lock_guard<std::mutex> guard(noteLock);
    return note;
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

} // namespace PlatformRuntimeDir
