/*
 * Renumbers a descriptor by duplicating it and closing the original, so callers must go on with
 * the returned number.
 */
#include "Platform/core/PlatformDescriptor.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace PlatformDescriptor {

int aboveStandardStreams(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    const int saved = errno;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // A failed move stays invisible to the caller: errno returns to its value on entry.
    if (moved < 0) {
        errno = saved;
        return fd;
    }
    ::close(fd);
    return moved;
}

} // namespace PlatformDescriptor
