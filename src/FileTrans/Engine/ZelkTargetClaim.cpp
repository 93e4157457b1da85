#include "FileTrans/Engine/ZelkTargetClaim.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool lockNow(int fd)
{
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether name, in folder (or AT_FDCWD), still leads to the file held by
// fd; what is held is left in *held.
bool nameLeadsTo(int fd, int folder, const QByteArray &name, struct stat *held)
{
    struct stat named;
    return ::fstat(fd, held) == 0 && ::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
           && sameFile(*held, named);
}

// -1, or the owner every file is reported to have (tests).
std::atomic<long> reportedOwner{-1};

} // namespace

bool ZelkTargetClaim::isUsers(const struct stat &st)
{
    const long owner = reportedOwner.load();
    return (owner >= 0 ? uid_t(owner) : st.st_uid) == ::geteuid();
}

void ZelkTargetClaim::setReportedOwnerForTests(long owner)
{
    reportedOwner = owner;
}

ZelkTargetClaim::~ZelkTargetClaim()
{
    release();
}

ZelkTargetClaim::Result ZelkTargetClaim::claim(const QString &target, bool freshOnly, int folder)
{
    release();
    if (folder >= 0) {
        m_folder = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
        if (m_folder < 0) {
            m_folder = AT_FDCWD;
            return Refused;
        }
    }
    m_name = entryName(target);
    const QByteArray path = QFile::encodeName(partialPath(target));
    const QByteArray name = QFile::encodeName(partialPath(m_name));
    // A holder may replace or remove its partial file as it goes; a file
    // opened before that is no longer the name, so the claim goes on until
    // the file locked is the one named.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The mode of a received file is the partial file's: what the user's
        // umask leaves of 0666, as for any file he saves.
        int fd = ::openat(m_folder, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        const bool created = fd >= 0;
        if (!created) {
            if (errno != EEXIST) {
                qWarning() << "receive: cannot make the partial file" << path << "errno" << errno;
                return Refused;
            }
            if (freshOnly)
                return Busy;
            // Non-blocking: whatever lies there must not hold the open.
            fd = ::openat(m_folder, name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
            if (fd < 0) {
                if (errno == ENOENT)
                    continue;
                qWarning() << "receive: the partial file's name is refused:" << path << "errno" << errno;
                return Refused;
            }
        }
        if (!lockNow(fd)) {
            const int error = errno;
            if (created)
                ::unlinkat(m_folder, name.constData(), 0);
            ::close(fd);
            if (error == EWOULDBLOCK)
                return Busy;
            qWarning() << "receive: the partial file cannot be locked:" << path << "errno" << error;
            return Refused;
        }
        struct stat held;
        if (!nameLeadsTo(fd, m_folder, name, &held)) {
            ::close(fd);
            continue;
        }
        // A file made here exclusively is ours whatever owner the file
        // system reports (sshfs without id mapping, NFS squashing, FAT with
        // another uid= show another one for every entry).
        if (!S_ISREG(held.st_mode) || (!created && !isUsers(held)) || held.st_nlink != 1) {
            qWarning() << "receive: the partial file's name holds no file of ours alone:" << path;
            if (created)
                ::unlinkat(m_folder, name.constData(), 0);
            ::close(fd);
            return Refused;
        }
        m_fd = fd;
        m_created = created;
        m_target = target;
        return Claimed;
    }
    return Busy;
}

bool ZelkTargetClaim::stillNamed() const
{
    struct stat held;
    return m_fd >= 0 && nameLeadsTo(m_fd, m_folder, partialName(), &held);
}

QByteArray ZelkTargetClaim::partialName() const
{
    return QFile::encodeName(partialPath(m_name));
}

QString ZelkTargetClaim::entryName(const QString &target) const
{
    return m_folder == AT_FDCWD ? target : target.mid(target.lastIndexOf(QLatin1Char('/')) + 1);
}

void ZelkTargetClaim::release()
{
    if (m_fd >= 0) {
        // An empty file this claim made was only the claim; it goes while
        // still locked, so nobody takes a file that is going.
        struct stat held;
        if (m_created && stillNamed() && ::fstat(m_fd, &held) == 0 && held.st_size == 0)
            ::unlinkat(m_folder, partialName().constData(), 0);
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_folder != AT_FDCWD)
        ::close(m_folder);
    m_folder = AT_FDCWD;
    m_created = false;
    m_target.clear();
    m_name.clear();
}

bool ZelkTargetClaim::renew()
{
    if (m_fd < 0)
        return false;
    const QString path = partialPath(m_name);
    // Made under a name nobody knows, locked, and put in place of the held
    // file in one step: the name is never free for another reception.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray temp =
            QFile::encodeName(path + QStringLiteral(".%1").arg(QRandomGenerator::global()->generate(), 8, 16,
                                                               QLatin1Char('0')));
        const int fd = ::openat(m_folder, temp.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        if (!lockNow(fd)
            || ::renameat(m_folder, temp.constData(), m_folder, QFile::encodeName(path).constData()) != 0) {
            qWarning() << "receive: cannot put a new partial file in place:" << path << "errno" << errno;
            ::unlinkat(m_folder, temp.constData(), 0);
            ::close(fd);
            break;
        }
        ::close(m_fd);
        m_fd = fd;
        m_created = true;
        return true;
    }
    release();
    return false;
}

bool ZelkTargetClaim::carryTo(ZelkTargetClaim &to)
{
    if (m_fd < 0 || to.m_fd < 0 || !stillNamed())
        return false;
    // Replaces the empty file to made and holds; these bytes stay locked
    // all the way.
    if (::renameat(m_folder, partialName().constData(), to.m_folder, to.partialName().constData()) != 0)
        return false;
    ::close(to.m_fd);
    to.m_fd = m_fd;
    to.m_created = m_created;
    m_fd = -1;
    release();
    return true;
}

ZelkRecordHold::~ZelkRecordHold()
{
    release();
}

ZelkRecordHold::ZelkRecordHold(ZelkRecordHold &&other) noexcept
    : m_fd(other.m_fd)
    , m_record(std::move(other.m_record))
{
    other.m_fd = -1;
    other.m_record.clear();
}

ZelkRecordHold &ZelkRecordHold::operator=(ZelkRecordHold &&other) noexcept
{
    if (this != &other) {
        release();
        m_fd = other.m_fd;
        m_record = std::move(other.m_record);
        other.m_fd = -1;
        other.m_record.clear();
    }
    return *this;
}

ZelkRecordHold::Result ZelkRecordHold::take(const QString &record)
{
    release();
    const QByteArray path = QFile::encodeName(lockPath(record));
    // A holder removes its lock file as it lets go: a file opened before
    // that is no longer the name, so the take goes on until the file locked
    // is the one named.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
        if (fd < 0) {
            qWarning() << "receive: cannot open the lock file" << path << "errno" << errno;
            return Refused;
        }
        if (!lockNow(fd)) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return Busy;
            qWarning() << "receive: the lock file cannot be locked:" << path << "errno" << error;
            return Refused;
        }
        struct stat held;
        if (!nameLeadsTo(fd, AT_FDCWD, path, &held)) {
            ::close(fd);
            continue;
        }
        if (!S_ISREG(held.st_mode) || held.st_uid != ::geteuid()) {
            qWarning() << "receive: the lock file's name holds no file of ours:" << path;
            ::close(fd);
            return Refused;
        }
        m_fd = fd;
        m_record = record;
        return Held;
    }
    return Busy;
}

void ZelkRecordHold::release()
{
    if (m_fd < 0)
        return;
    // Removed while still locked: nobody can hold a lock file that is going.
    ::unlink(QFile::encodeName(lockPath(m_record)).constData());
    ::close(m_fd);
    m_fd = -1;
    m_record.clear();
}

void ZelkRecordHold::sweep(const QString &folder)
{
    const QDir dir(folder);
    const QString suffix = lockPath(QString());
    for (const QString &name : dir.entryList({QLatin1Char('*') + suffix}, QDir::Files | QDir::Hidden)) {
        const QString record = dir.filePath(name.left(name.size() - suffix.size()));
        struct stat st;
        if (::lstat(QFile::encodeName(record).constData(), &st) == 0)
            continue;
        // Taken and let go: the lock file goes, unless someone holds it
        // (a record about to be written).
        ZelkRecordHold hold;
        hold.take(record);
    }
}
