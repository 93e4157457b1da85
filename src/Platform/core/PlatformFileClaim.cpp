#include "Platform/core/PlatformFileClaim.h"

#include "Platform/core/PlatformDescriptor.h"
#include "Platform/core/PlatformNameFit.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

std::atomic<int (*)(int, int)> lockForTests{nullptr};

bool lockNow(int fd)
{
    return PlatformFileClaim::lock(fd, LOCK_EX | LOCK_NB) == 0;
}

// Whether name, in folder, leads to the file held by fd; what is held is
// left in *held.
bool nameLeadsTo(int fd, int folder, const std::string &name, struct stat *held)
{
    struct stat named;
    return fd >= 0 && ::fstat(fd, held) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
           && held->st_dev == named.st_dev && held->st_ino == named.st_ino;
}

// -1, or the owner every file is reported to have (tests).
std::atomic<long> reportedOwner{-1};

uid_t ownerOf(const struct stat &st)
{
    const long owner = reportedOwner.load();
    return owner >= 0 ? uid_t(owner) : st.st_uid;
}

// The owner the file system of dir (in folder) reports for a file the user
// makes there: seen on a file made for the purpose and gone at once.
bool ownerOfNewFiles(int folder, const std::string &dir, uid_t *owner)
{
    const int dirFd = ::openat(folder, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    struct stat st;
    bool known = false;
    int fd = ::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        known = ::fstat(fd, &st) == 0;
        ::close(fd);
    } else {
        // No unnamed files there: a hidden one under a name nobody knows.
        static std::atomic<unsigned> serial{0};
        for (int attempt = 0; attempt < 100 && !known; ++attempt) {
            char name[64];
            std::snprintf(name, sizeof name, ".zelk-owner.%ld.%u.%ld", long(::getpid()), serial++, long(std::time(nullptr)));
            fd = ::openat(dirFd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                break;
            }
            known = ::fstat(fd, &st) == 0;
            ::unlinkat(dirFd, name, 0);
            ::close(fd);
            break;
        }
    }
    ::close(dirFd);
    if (known)
        *owner = ownerOf(st);
    return known;
}

std::atomic<void (*)()> beforeMove{nullptr};

// -1, or whether every file system is taken for one whose numbers last
// (tests).
std::atomic<int> numbersLastSeen{-1};

} // namespace

bool PlatformFileClaim::numbersLast(int folder, const std::string &path)
{
    const int seen = numbersLastSeen.load();
    if (seen >= 0)
        return seen != 0;
    const int dirFd = ::openat(folder, PlatformNameFit::folderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct statfs fs;
    const bool known = dirFd >= 0 && ::fstatfs(dirFd, &fs) == 0;
    if (dirFd >= 0)
        ::close(dirFd);
    // Unknown: the number counts, so nothing is taken for what it is not.
    if (!known)
        return true;
    constexpr unsigned long fatMagic = 0x4d44;
    constexpr unsigned long exfatMagic = 0x2011bab0;
    constexpr unsigned long fuseMagic = 0x65735546;
    const unsigned long type = static_cast<unsigned long>(fs.f_type);
    return type != fatMagic && type != exfatMagic && type != fuseMagic;
}

bool PlatformFileClaim::sameFile(const struct stat &a, const struct stat &b, bool numbersLast)
{
    if (a.st_dev != b.st_dev)
        return false;
    if (numbersLast)
        return a.st_ino == b.st_ino;
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool PlatformFileClaim::isUsers(const struct stat &st, int folder, const std::string &path)
{
    const uid_t owner = ownerOf(st);
    if (owner == ::geteuid())
        return true;
    uid_t given;
    return ownerOfNewFiles(folder, PlatformNameFit::folderOf(path), &given) && given == owner;
}

void PlatformFileClaim::setReportedOwnerForTests(long owner)
{
    reportedOwner = owner;
}

void PlatformFileClaim::setNumbersLastForTests(int lasting)
{
    numbersLastSeen = lasting;
}

void PlatformFileClaim::setBeforeMoveForTests(void (*hook)())
{
    beforeMove = hook;
}

int PlatformFileClaim::lock(int fd, int operation)
{
    int (*const locker)(int, int) = lockForTests.load();
    int rc;
    do {
        rc = locker ? locker(fd, operation) : ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

void PlatformFileClaim::setLockForTests(int (*lock)(int fd, int operation))
{
    lockForTests = lock;
}

int PlatformFileClaim::renameNoReplace(int fromFolder, const char *from, int toFolder, const char *to)
{
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a second name cannot replace either.
    if (::linkat(fromFolder, from, toFolder, to, 0) == 0) {
        ::unlinkat(fromFolder, from, 0);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    // Nor links (FAT): a look, then the move.
    struct stat st;
    if (::fstatat(toFolder, to, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(fromFolder, from, toFolder, to) == 0 ? 0 : errno;
}

int PlatformFileClaim::moveTo(int toFolder, const std::string &toName, const struct stat *agreed)
{
    if (m_fd < 0)
        return EBADF;
    if (!stillNamed())
        return ESTALE;
    return moveHeld(m_fd, m_folder, m_name, toFolder, toName, agreed);
}

int PlatformFileClaim::moveHeld(int fd, int fromFolder, const std::string &fromName, int toFolder,
                                const std::string &toName, const struct stat *agreed)
{
    if (void (*hook)() = beforeMove.load())
        hook();
    const char *from = fromName.c_str();
    const char *to = toName.c_str();
    struct stat held;
    if (!agreed) {
        const int error = renameNoReplace(fromFolder, from, toFolder, to);
        if (error != 0 || nameLeadsTo(fd, toFolder, toName, &held))
            return error;
        // What was put at the held file's name went instead: back it goes.
        renameNoReplace(toFolder, to, fromFolder, from);
        return ESTALE;
    }
    // Only a file is replaced, as a plain rename would.
    if (S_ISDIR(agreed->st_mode))
        return EISDIR;
    const bool lasting = numbersLast(toFolder, toName);
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_EXCHANGE) == 0) {
        // The held file's old name now holds what lay at toName.
        struct stat out;
        const bool ours = nameLeadsTo(fd, toFolder, toName, &held);
        int error = ours ? EEXIST : ESTALE;
        if (ours && ::fstatat(fromFolder, from, &out, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(out, *agreed, lasting)) {
            if (::unlinkat(fromFolder, from, 0) == 0)
                return 0;
            error = errno;
        }
        ::renameat2(toFolder, to, fromFolder, from, RENAME_EXCHANGE);
        return error;
    }
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system that cannot swap: a look, then the move.
    struct stat there;
    if (::fstatat(toFolder, to, &there, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(there, *agreed, lasting))
        return EEXIST;
    if (::renameat(fromFolder, from, toFolder, to) != 0)
        return errno;
    if (nameLeadsTo(fd, toFolder, toName, &held))
        return 0;
    renameNoReplace(toFolder, to, fromFolder, from);
    return ESTALE;
}

PlatformFileClaim::~PlatformFileClaim()
{
    release();
}

PlatformFileClaim::PlatformFileClaim(PlatformFileClaim &&other) noexcept
{
    takeOver(other);
}

PlatformFileClaim &PlatformFileClaim::operator=(PlatformFileClaim &&other) noexcept
{
    if (this != &other) {
        release();
        takeOver(other);
    }
    return *this;
}

void PlatformFileClaim::takeOver(PlatformFileClaim &other)
{
    m_fd = other.m_fd;
    m_folder = other.m_folder;
    m_created = other.m_created;
    m_name = std::move(other.m_name);
    other.m_fd = -1;
    other.m_folder = AT_FDCWD;
    other.m_created = false;
    other.m_name.clear();
}

PlatformFileClaim::Result PlatformFileClaim::claim(int folder, const std::string &name, bool freshOnly, unsigned mode)
{
    release();
    if (name.empty())
        return Refused;
    if (folder != AT_FDCWD) {
        m_folder = ::fcntl(folder, F_DUPFD_CLOEXEC, 3);
        if (m_folder < 0) {
            m_folder = AT_FDCWD;
            return Refused;
        }
    }
    m_name = name;
    const char *entry = m_name.c_str();
    // A holder may replace or remove its file as it goes; a file opened
    // before that is no longer the name, so the claim goes on until the
    // file locked is the one named.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::openat(m_folder, entry, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        const bool created = fd >= 0;
        if (!created) {
            if (errno != EEXIST || freshOnly) {
                const Result result = errno == EEXIST ? Busy : Refused;
                release();
                return result;
            }
            // Non-blocking: whatever lies there must not hold the open.
            fd = ::openat(m_folder, entry, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
            if (fd < 0) {
                if (errno == ENOENT)
                    continue;
                release();
                return Refused;
            }
        }
        if (const int error = lock(fd, LOCK_EX | LOCK_NB)) {
            if (created)
                ::unlinkat(m_folder, entry, 0);
            ::close(fd);
            release();
            return error == EWOULDBLOCK ? Busy : Refused;
        }
        struct stat held;
        if (!nameLeadsTo(fd, m_folder, m_name, &held)) {
            ::close(fd);
            continue;
        }
        // A file made here exclusively is ours whatever owner the file
        // system reports for it.
        if (!S_ISREG(held.st_mode) || held.st_nlink != 1 || (!created && !isUsers(held, m_folder, m_name))) {
            if (created)
                ::unlinkat(m_folder, entry, 0);
            ::close(fd);
            release();
            return Refused;
        }
        // Writes go through this file, and handles made from it share its
        // flags.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && (flags & O_NONBLOCK))
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        m_fd = PlatformDescriptor::aboveStandardStreams(fd);
        m_created = created;
        return Claimed;
    }
    release();
    return Busy;
}

bool PlatformFileClaim::leadsHere(int folder, const std::string &name) const
{
    struct stat held;
    return nameLeadsTo(m_fd, folder, name, &held);
}

void PlatformFileClaim::release(Removal removal)
{
    if (m_fd >= 0) {
        struct stat held;
        if (nameLeadsTo(m_fd, m_folder, m_name, &held)
            && (removal == RemoveAlways || (m_created && held.st_size == 0)))
            ::unlinkat(m_folder, m_name.c_str(), 0);
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_folder != AT_FDCWD)
        ::close(m_folder);
    m_folder = AT_FDCWD;
    m_created = false;
    m_name.clear();
}

bool PlatformFileClaim::renew()
{
    if (m_fd < 0)
        return false;
    // Made under a name nobody knows, locked, and put in place of the held
    // file in one step: the name is never free for another claim.
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u", long(::getpid()), serial++);
        const std::string temp = PlatformNameFit::besideName(m_folder, m_name, suffix);
        const int fd = ::openat(m_folder, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        if (!lockNow(fd) || ::renameat(m_folder, temp.c_str(), m_folder, m_name.c_str()) != 0) {
            ::unlinkat(m_folder, temp.c_str(), 0);
            ::close(fd);
            break;
        }
        ::close(m_fd);
        m_fd = PlatformDescriptor::aboveStandardStreams(fd);
        m_created = true;
        return true;
    }
    release();
    return false;
}

bool PlatformFileClaim::carryTo(PlatformFileClaim &to)
{
    if (m_fd < 0 || to.m_fd < 0 || !stillNamed())
        return false;
    // Replaces the empty file to made and holds; these bytes stay locked
    // all the way.
    if (::renameat(m_folder, m_name.c_str(), to.m_folder, to.m_name.c_str()) != 0)
        return false;
    ::close(to.m_fd);
    to.m_fd = m_fd;
    to.m_created = m_created;
    m_fd = -1;
    release();
    return true;
}
