#pragma once

#include "Platform/core/PlatformFileClaim.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

// Locks as a file system where flock is a byte-range lock (NFS) takes
// them: an exclusive one on a descriptor not open for writing is refused.
inline int zelkLockAsOnNfs(int fd, int operation)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if ((operation & LOCK_EX) && flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    return ::flock(fd, operation);
}

// For the scope, every lock taken through PlatformFileClaim::lock goes
// through lock instead of flock(2).
class ZelkLockForTests
{
public:
    explicit ZelkLockForTests(int (*lock)(int, int)) { PlatformFileClaim::setLockForTests(lock); }
    ~ZelkLockForTests() { PlatformFileClaim::setLockForTests(nullptr); }
    ZelkLockForTests(const ZelkLockForTests &) = delete;
    ZelkLockForTests &operator=(const ZelkLockForTests &) = delete;
};
