/*
 * Keeps names reserved for a reception through PlatformFileClaim: ZelkTargetClaim locks a target's
 * partial file, ZelkRecordHold a lock file beside a record. Claiming or taking first lets go of
 * what the object held, so it holds one name at most, and a failed attempt leaves the stored names
 * empty. The state and identity helpers look at an entry without following links, and the identity
 * strings can be compared to tell whether an entry has changed.
 */
#include "FileTrans/Engine/ZelkTargetClaim.h"

#include "FileTrans/Engine/ZelkReceiveRecords.h"
#include "Platform/core/PlatformNameFit.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <sys/stat.h>

bool ZelkTargetClaim::isUsers(const struct stat &st, const QString &path)
{
    return PlatformFileClaim::isUsers(st, AT_FDCWD, QFile::encodeName(path).toStdString());
}

ZelkTargetClaim::PathState ZelkTargetClaim::pathState(const QString &path)
{
    PathState state;
    struct stat st;
    // Any failure, not just a missing entry, gives the default state with exists false. A link is
    // looked at itself, so one that leads to a folder has link set and folder clear.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return state;
    state.exists = true;
    state.link = S_ISLNK(st.st_mode);
    state.file = S_ISREG(st.st_mode);
    state.folder = S_ISDIR(st.st_mode);
    state.size = qint64(st.st_size);
    return state;
}

QString ZelkTargetClaim::identityOf(const struct stat &st, bool numbersLast)
{
    // The hyphens stand where the inode and change time would be, so both forms have five fields.
    // Device 5, inode 12, size 100, modified at 7.5 s and changed at 8 s gives
    // "5:12:100:7.500000000:8.000000000", or "5:-:100:7.500000000:-" here.
    if (!numbersLast)
        return QString::asprintf("%llu:-:%lld:%lld.%09ld:-", static_cast<unsigned long long>(st.st_dev),
                                 static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                                 long(st.st_mtim.tv_nsec));
    return QString::asprintf("%llu:%llu:%lld:%lld.%09ld:%lld.%09ld", static_cast<unsigned long long>(st.st_dev),
                             static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                             static_cast<long long>(st.st_mtim.tv_sec), long(st.st_mtim.tv_nsec),
                             static_cast<long long>(st.st_ctim.tv_sec), long(st.st_ctim.tv_nsec));
}

QString ZelkTargetClaim::identityOf(const struct stat &st, const Entry &entry)
{
    return identityOf(st, PlatformFileClaim::numbersLast(entry.folder, entry.name.toStdString()));
}

QString ZelkTargetClaim::entryIdentity(const Entry &entry)
{
    struct stat st;
    // Every failure of the call reads as "none", not only a missing entry.
    if (::fstatat(entry.folder, entry.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return QStringLiteral("none");
    return identityOf(st, entry);
}

ZelkTargetClaim::Result ZelkTargetClaim::claim(const QString &target, bool freshOnly, int folder)
{
    release();
    // With a folder descriptor only the last part is kept: "/a/b.txt" becomes "b.txt". A target
    // without a slash stays whole, since lastIndexOf() gives -1 and mid() then starts at 0.
    m_name = folder < 0 ? target : target.mid(target.lastIndexOf(QLatin1Char('/')) + 1);
    // The mode of a received file is the partial file's: what the user's
    // umask leaves of 0666, as for any file he saves.
    const int at = folder < 0 ? AT_FDCWD : folder;
    // The cast holds because Result takes its values from PlatformFileClaim.
    const Result result = Result(m_file.claim(
        at, PlatformNameFit::besideName(at, QFile::encodeName(m_name).toStdString(), ZelkReceiveRecords::PartialSuffix),
        freshOnly, 0666));
    // Busy is not logged: it is the expected answer when another reception has the name.
    if (result == Refused)
        qWarning() << "receive: the partial file's name holds no file of ours alone, or cannot be made:"
                   << ZelkReceiveRecords::partialPath(target);
    if (result != Claimed) {
        m_name.clear();
        return result;
    }
    m_target = target;
    return Claimed;
}

void ZelkTargetClaim::release()
{
    m_file.release();
    m_target.clear();
    m_name.clear();
}

bool ZelkTargetClaim::renew()
{
    if (m_file.renew())
        return true;
    // Logged before release(), which clears the m_target that the message needs.
    qWarning() << "receive: cannot put a new partial file in place:" << ZelkReceiveRecords::partialPath(m_target);
    release();
    return false;
}

bool ZelkTargetClaim::carryTo(ZelkTargetClaim &to)
{
    // On failure this claim's names are left as they were; they are cleared only once the file has
    // moved.
    if (!m_file.carryTo(to.m_file))
        return false;
    release();
    return true;
}

ZelkRecordHold::~ZelkRecordHold()
{
    release();
}

ZelkRecordHold::Result ZelkRecordHold::take(const QString &record)
{
    release();
    // The lock file a holder that died left is taken over; the file goes
    // when the hold is let go.
    const auto result = m_lock.claim(AT_FDCWD, QFile::encodeName(lockPath(record)).toStdString(), false, 0600);
    if (result == PlatformFileClaim::Busy)
        return Busy;
    if (result != PlatformFileClaim::Claimed) {
        qWarning() << "receive: the lock file's name holds no file of ours:" << lockPath(record);
        return Refused;
    }
    m_record = record;
    return Held;
}

void ZelkRecordHold::release()
{
    // Removed while still locked: nobody can hold a lock file that is going.
    m_lock.release(PlatformFileClaim::RemoveAlways);
    m_record.clear();
}

void ZelkRecordHold::sweep(const QString &folder)
{
    const QDir dir(folder);
    // The lock path of an empty record is the bare suffix, so the pattern follows lockPath() if
    // that changes.
    const QString suffix = lockPath(QString());
    // Hidden entries are included because the lock file of a record whose name starts with a dot
    // starts with one too.
    for (const QString &name : dir.entryList({QLatin1Char('*') + suffix}, QDir::Files | QDir::Hidden)) {
        // Cutting the suffix gives the record back: "x.hold" belongs to "x".
        const QString record = dir.filePath(name.left(name.size() - suffix.size()));
        struct stat st;
        // Anything at the record's name, even a dangling link, keeps its lock file.
        if (::lstat(QFile::encodeName(record).constData(), &st) == 0)
            continue;
        // Taken and let go: the lock file goes, unless someone holds it
        // (a record about to be written).
        ZelkRecordHold hold;
        hold.take(record);
    }
}
