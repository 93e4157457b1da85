#include "FileTrans/Engine/ZelkCopyAcross.h"

#include "FileTrans/Engine/ZelkTargetClaim.h"
#include "Base/TvMD5.h"
#include "Platform/core/PlatformFileClaim.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool writeAll(int fd, const char *data, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= size_t(n);
    }
    return true;
}

// Reads fd from its start to its end into context; the bytes read, or -1.
qint64 hashFromStart(int fd, TvMD5Context &context)
{
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return -1;
    std::vector<char> buffer(1 << 20);
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            return total;
        md5Update(context, buffer.data(), size_t(n));
        total += n;
    }
}

// The final step of a move that had to copy: the whole copy (held as
// copyFd) takes the name, by the same rule as a move (nothing there, or
// only what the user agreed to replace, checked once more after the move).
int nameTheCopy(int copyFd, const ZelkTargetClaim::Entry &copy, const ZelkTargetClaim::Entry &to, const QString &agreed)
{
    const bool replacing = agreed != QLatin1String("none");
    struct stat there;
    if (replacing
        && (::fstatat(to.folder, to.name.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0
            || ZelkTargetClaim::identityOf(there, to) != agreed))
        return EEXIST;
    return PlatformFileClaim::moveHeld(copyFd, copy.folder, copy.name.toStdString(), to.folder, to.name.toStdString(),
                                       replacing ? &there : nullptr);
}

// A named hidden copy has a short name of its own, whatever the length of
// the name it is to take.
constexpr char CopyPrefix[] = ".zelkcopy-";
constexpr int CopyNameLength = int(sizeof(CopyPrefix)) - 1 + 6;

QByteArray copyTempName()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name(CopyPrefix);
    for (int i = 0; i < 6; ++i)
        name += letters[QRandomGenerator::global()->bounded(int(sizeof(letters)) - 1)];
    return name;
}

// Removes the named copies in folder that nobody writes (their program
// died midway); a copy being written is locked by its writer. Each is
// opened for writing, never made: where flock is a byte-range lock (NFS)
// an exclusive one needs that.
void sweepCopies(int folder)
{
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return;
    }
    while (const struct dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.size() != CopyNameLength || !name.startsWith(CopyPrefix))
            continue;
        const int copy = ::openat(folder, name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (copy < 0)
            continue;
        struct stat held;
        struct stat named;
        if (::fstat(copy, &held) == 0 && S_ISREG(held.st_mode)
            && PlatformFileClaim::isUsers(held, folder, name.toStdString())
            && PlatformFileClaim::lock(copy, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev
            && named.st_ino == held.st_ino)
            ::unlinkat(folder, name.constData(), 0);
        ::close(copy);
    }
    ::closedir(dir);
}

// An attribute (mode, times) the file system of a file does not keep or
// lets only another owner set (FAT, FUSE drivers, a mount that squashes
// owners), rather than a failure: the bytes are whole all the same.
bool refusedByFileSystem(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS; // EOPNOTSUPP is ENOTSUP
}

// Gives a file made without a name (O_TMPFILE) the name in folder.
int linkUnnamed(int fd, int folder, const QByteArray &name)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    if (::linkat(AT_FDCWD, self.constData(), folder, name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT)
        return errno;
    // No /proc: by the descriptor itself, where that is allowed.
    return ::linkat(fd, "", folder, name.constData(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

} // namespace

namespace ZelkCopyAcross {

int copyAcross(int in, int fromFolder, const QByteArray &fromName, const QString &to, const QString &agreed,
               qint64 size, const QString &md5)
{
    const auto done = [in, fromFolder](int error) {
        if (in >= 0)
            ::close(in);
        if (fromFolder >= 0)
            ::close(fromFolder);
        return error;
    };
    struct stat source;
    if (in < 0 || ::fstat(in, &source) != 0 || !S_ISREG(source.st_mode) || qint64(source.st_size) != size)
        return done(in < 0 ? EBADF : EIO);
    const QFileInfo target(to);
    const int folder =
        ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return done(errno);
    sweepCopies(folder);
    const ZelkTargetClaim::Entry named{folder, QFile::encodeName(target.fileName())};
    QByteArray copyName;
    int out = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (out < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            copyName = copyTempName();
            out = ::openat(folder, copyName.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (out >= 0 || errno != EEXIST)
                break;
        }
    }
    if (out < 0) {
        const int error = errno;
        ::close(folder);
        return done(error);
    }
    PlatformFileClaim::lock(out, LOCK_EX | LOCK_NB);
    int error = 0;
    TvMD5Context read;
    md5Init(read);
    std::vector<char> buffer(1 << 20);
    qint64 copied = 0;
    for (;;) {
        const ssize_t n = ::pread(in, buffer.data(), buffer.size(), copied);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0)
            break;
        md5Update(read, buffer.data(), size_t(n));
        if (!writeAll(out, buffer.data(), size_t(n))) {
            error = errno ? errno : EIO;
            break;
        }
        copied += n;
    }
    // What was read must be the file that was checked; what is on disk must
    // be what was read.
    if (!error && (copied != size || md5HexDigest(read).compare(md5, Qt::CaseInsensitive) != 0))
        error = EIO;
    // The mode and the times are kept where the file system takes them (as
    // a copy by cp).
    if (!error && ::fchmod(out, source.st_mode & 0777) != 0 && !refusedByFileSystem(errno))
        error = errno;
    if (!error && ::fsync(out) != 0)
        error = errno;
    if (!error) {
        ::posix_fadvise(out, 0, 0, POSIX_FADV_DONTNEED);
        TvMD5Context written;
        md5Init(written);
        if (hashFromStart(out, written) != size || md5HexDigest(written).compare(md5, Qt::CaseInsensitive) != 0)
            error = EIO;
    }
    if (!error) {
        const struct timespec times[2] = {source.st_atim, source.st_mtim};
        if (::futimens(out, times) != 0 && !refusedByFileSystem(errno))
            error = errno;
    }
    if (!error && copyName.isEmpty() && agreed == QLatin1String("none")) {
        // Fails where anything lies at the name.
        error = linkUnnamed(out, folder, named.name);
    } else if (!error) {
        // Replacing takes a rename: the copy gets a hidden name first.
        for (int attempt = 0; copyName.isEmpty() && attempt < 100; ++attempt) {
            const QByteArray name = copyTempName();
            error = linkUnnamed(out, folder, name);
            if (error == 0)
                copyName = name;
            else if (error != EEXIST)
                break;
        }
        if (!error)
            error = nameTheCopy(out, {folder, copyName}, named, agreed);
    }
    if (error && !copyName.isEmpty())
        ::unlinkat(folder, copyName.constData(), 0);
    ::close(out);
    if (error) {
        ::close(folder);
        return done(error);
    }
    ::fsync(folder);
    ::close(folder);
    struct stat left;
    if (::fstatat(fromFolder < 0 ? AT_FDCWD : fromFolder, fromName.constData(), &left, AT_SYMLINK_NOFOLLOW) != 0
        || left.st_dev != source.st_dev || left.st_ino != source.st_ino
        || ::unlinkat(fromFolder < 0 ? AT_FDCWD : fromFolder, fromName.constData(), 0) != 0)
        qWarning() << "receive: the partial file stays after its copy to" << to;
    return done(0);
}


} // namespace ZelkCopyAcross
