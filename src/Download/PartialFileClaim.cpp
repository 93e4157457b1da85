#include "Download/PartialFileClaim.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvd {

namespace {

bool lockNow(int fd)
{
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool leadsTo(int fd, const std::string &path)
{
    struct stat held;
    struct stat named;
    return fd >= 0 && ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev
           && held.st_ino == named.st_ino;
}

} // namespace

PartialFileClaim::~PartialFileClaim()
{
    release();
}

PartialFileClaim::Result PartialFileClaim::claim(const std::string &path)
{
    release();
    if (path.empty())
        return Refused;
    // A holder may remove its partial file as it lets go; a file opened
    // before that is no longer the name, so the claim goes on until the
    // file locked is the one named.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        const bool created = fd >= 0;
        if (!created) {
            if (errno != EEXIST)
                return Refused;
            // Non-blocking: whatever lies there must not hold the open.
            fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
            if (fd < 0) {
                if (errno == ENOENT)
                    continue;
                return Refused;
            }
        }
        if (!lockNow(fd)) {
            const int error = errno;
            if (created)
                ::unlink(path.c_str());
            ::close(fd);
            return error == EWOULDBLOCK ? Busy : Refused;
        }
        if (!leadsTo(fd, path)) {
            ::close(fd);
            continue;
        }
        struct stat held;
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid() || held.st_nlink != 1) {
            ::close(fd);
            return Refused;
        }
        // Writes go through this file, and handles made from it share its
        // flags.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        m_fd = fd;
        m_path = path;
        m_created = created;
        return Claimed;
    }
    return Busy;
}

bool PartialFileClaim::leadsHere(const std::string &path) const
{
    return leadsTo(m_fd, path);
}

void PartialFileClaim::release()
{
    if (m_fd >= 0) {
        // An empty file this claim made was only the claim; it goes while
        // still locked, so nobody takes a file that is going.
        struct stat held;
        if (m_created && stillNamed() && ::fstat(m_fd, &held) == 0 && held.st_size == 0)
            ::unlink(m_path.c_str());
        ::close(m_fd);
        m_fd = -1;
    }
    m_created = false;
    m_path.clear();
}

} // namespace tvd
