/*
 * Wraps one regular file as a descriptor plus a position kept in the object. Both ways of opening
 * end in adopt, which installs the descriptor and starts at position 0. Reads and writes hand that
 * position to pread and pwrite and advance it by the bytes moved, so the kernel's own offset,
 * which duplicated descriptors share, plays no part. Opening again fails until close has run.
 */
#include "Download/CFileHandle.h"

#include "Download/TvText.h"
#include "Platform/core/PlatformDescriptor.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvd {

CFileHandle::~CFileHandle()
{
    close();
}

bool CFileHandle::open(const std::wstring &path, int access, int /*share*/, Disposition disposition)
{
    if (path.empty() || m_fd >= 0)
        return false;
    m_path = path;
    int flags = O_CLOEXEC;
    if ((access & ReadWrite) == ReadWrite)
        flags |= O_RDWR;
    else if (access & Write)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    switch (disposition) {
    case CreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case CreateNew: flags |= O_CREAT | O_EXCL; break;
    case OpenExisting: break;
    case OpenAlways: flags |= O_CREAT; break;
    case TruncateExisting: flags |= O_TRUNC; break;
    }
    const std::string native = nativePath(path);
    if (native.empty())
        return false;
    int fd;
    do {
        fd = ::open(native.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    return adopt(fd);
}

bool CFileHandle::openDescriptor(int fd)
{
    if (fd < 0 || m_fd >= 0)
        return false;
    // With no path kept, a later deleteFile closes the duplicate, unlinks nothing and returns
    // false.
    m_path.clear();
    return adopt(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
}

bool CFileHandle::adopt(int fd)
{
    if (fd < 0)
        return false;
    struct stat st;
    // Directories, pipes and devices are refused. The descriptor belongs to this method from the
    // call on, so it is closed on refusal too.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = PlatformDescriptor::aboveStandardStreams(fd);
    m_position = 0;
    return true;
}

bool CFileHandle::write(const void *buffer, size_t count)
{
    if (!buffer || count == 0 || m_fd < 0)
        return false;
    const char *p = static_cast<const char *>(buffer);
    size_t done = 0;
    // pwrite may take less than asked: if 60 of 100 bytes go first, the next pass sends 40 from p
    // + 60. A failure then leaves the position after those 60.
    while (done < count) {
        const ssize_t n = ::pwrite(m_fd, p + done, count - done, off_t(m_position));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
        m_position += n;
    }
    return true;
}

size_t CFileHandle::read(void *buffer, size_t count)
{
    if (!buffer || count == 0 || m_fd < 0)
        return 0;
    ssize_t n;
    do {
        n = ::pread(m_fd, buffer, count, off_t(m_position));
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return 0;
    m_position += n;
    return size_t(n);
}

int64_t CFileHandle::seek(MoveMethod method, int64_t offset)
{
    if (m_fd < 0)
        return 0;
    int64_t base = 0;
    if (method == FromCurrent) {
        base = m_position;
    } else if (method == FromEnd) {
        struct stat st;
        if (fstat(m_fd, &st) != 0)
            return 0;
        base = int64_t(st.st_size);
    }
    // Tested before adding, since signed overflow is undefined. From base 10, offset -10 gives 0
    // and -11 is refused, leaving the position unchanged.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0)
        return 0;
    m_position = base + offset;
    return m_position;
}

void CFileHandle::rewind()
{
    seek(FromStart, 0);
}

bool CFileHandle::setLength(int64_t length)
{
    if (m_fd < 0 || length < 0)
        return false;
    m_position = length;
    return ftruncate(m_fd, off_t(length)) == 0;
}

bool CFileHandle::flush()
{
    return m_fd >= 0 && fsync(m_fd) == 0;
}

bool CFileHandle::close()
{
    if (m_fd < 0)
        return false;
    ::close(m_fd);
    m_fd = -1;
    return true;
}

bool CFileHandle::deleteFile()
{
    // The path outlives the descriptor, so this also works after an earlier close.
    close();
    if (m_path.empty())
        return false;
    const std::string native = nativePath(m_path);
    return !native.empty() && ::unlink(native.c_str()) == 0;
}

} // namespace tvd
