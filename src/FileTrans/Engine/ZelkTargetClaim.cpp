#include "FileTrans/Engine/ZelkTargetClaim.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <sys/stat.h>

bool ZelkTargetClaim::isUsers(const struct stat &st, const QString &path)
{
    return PlatformFileClaim::isUsers(st, AT_FDCWD, QFile::encodeName(path).toStdString());
}

QString ZelkTargetClaim::besidePath(const QString &path, const QString &suffix)
{
    return QFile::decodeName(QByteArray::fromStdString(PlatformFileClaim::besideName(
        AT_FDCWD, QFile::encodeName(path).toStdString(), QFile::encodeName(suffix).toStdString())));
}

ZelkTargetClaim::Result ZelkTargetClaim::claim(const QString &target, bool freshOnly, int folder)
{
    release();
    m_name = folder < 0 ? target : target.mid(target.lastIndexOf(QLatin1Char('/')) + 1);
    // The mode of a received file is the partial file's: what the user's
    // umask leaves of 0666, as for any file he saves.
    const int at = folder < 0 ? AT_FDCWD : folder;
    const Result result = Result(m_file.claim(
        at, PlatformFileClaim::besideName(at, QFile::encodeName(m_name).toStdString(), PartialSuffix), freshOnly, 0666));
    if (result == Refused)
        qWarning() << "receive: the partial file's name holds no file of ours alone, or cannot be made:"
                   << partialPath(target);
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
    qWarning() << "receive: cannot put a new partial file in place:" << partialPath(m_target);
    release();
    return false;
}

bool ZelkTargetClaim::carryTo(ZelkTargetClaim &to)
{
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
