#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include "Platform/core/PlatformFileClaim.h"

struct stat;

// A reception's hold on one target name (and so on its partial file and
// progress record) for as long as it writes to it: a claim on the partial
// file itself (see PlatformFileClaim), which it keeps open. Nothing is left
// behind but the partial file. Everything written to it goes through the
// descriptor held here, so nothing put at its name later is touched. Given
// a descriptor of the target's folder, the claim names the partial file
// only relative to it.
class ZelkTargetClaim
{
public:
    enum Result {
        Claimed = PlatformFileClaim::Claimed,
        // Another running reception holds the name (or, fresh only,
        // something lies at the partial file's name).
        Busy = PlatformFileClaim::Busy,
        // The partial file's name holds a link, a folder, another user's
        // file or one with more names, or cannot be opened or created.
        Refused = PlatformFileClaim::Refused,
    };

    ZelkTargetClaim() = default;
    ZelkTargetClaim(const ZelkTargetClaim &) = delete;
    ZelkTargetClaim &operator=(const ZelkTargetClaim &) = delete;

    // Lets go of what is held, then claims target. freshOnly: only by making
    // its partial file, where nothing lies. folder: a descriptor of target's
    // folder, or -1 to go by the whole path.
    Result claim(const QString &target, bool freshOnly = false, int folder = -1);
    // Lets go; a partial file this claim made and nothing was written to
    // goes with it.
    void release();
    bool holds(const QString &target) const { return m_file.held() && m_target == target; }

    // The partial file held, open for reading and writing; -1 when none.
    int descriptor() const { return m_file.descriptor(); }
    // The folder the names below are in: a descriptor, or AT_FDCWD.
    int folder() const { return m_file.folder(); }
    // The names of the partial file and of the target in folder().
    QByteArray partialName() const { return QByteArray::fromStdString(m_file.name()); }
    QByteArray targetName() const { return QFile::encodeName(m_name); }
    // The file held was made by this claim.
    bool created() const { return m_file.created(); }
    // The partial file's name still leads to the file held.
    bool stillNamed() const { return m_file.stillNamed(); }
    // Puts a new empty partial file, made exclusively, in place of the one
    // held (another file's bytes, or half a pair). False, holding nothing,
    // when that cannot be done.
    bool renew();
    // Moves the partial file held to the partial name of the target to
    // holds (a file to made and left empty), so that to holds these bytes;
    // this claim then holds nothing. False when the move fails.
    bool carryTo(ZelkTargetClaim &to);

    // Gives the partial file held the name in folder (a descriptor, or
    // AT_FDCWD); see PlatformFileClaim::moveTo.
    int moveTo(int folder, const QByteArray &name, const struct stat *agreed)
    {
        return m_file.moveTo(folder, name.toStdString(), agreed);
    }

    // One lstat of a path: whether it is there, a link, a plain file, a
    // folder.
    struct PathState
    {
        bool exists = false;
        bool link = false;
        bool file = false;
        bool folder = false;
        qint64 size = 0;
    };
    static PathState pathState(const QString &path);

    // An entry by a name in a held folder (AT_FDCWD: a path).
    struct Entry
    {
        int folder;
        QByteArray name;
    };
    // What lies at a name, as the progress record keeps it and as what the
    // user agreed to have replaced is told again: "none", or the device,
    // inode, size and modification and change times of the entry. On a
    // file system whose inode numbers do not last, what does, the name
    // being the one looked at: the device, size and modification time.
    static QString identityOf(const struct stat &st, bool numbersLast);
    // st, found at entry.
    static QString identityOf(const struct stat &st, const Entry &entry);
    static QString entryIdentity(const Entry &entry);

    // Whether st, found at path, is a file of this user as its file system
    // reports it: the one owner check of the files a reception keeps beside
    // its targets.
    static bool isUsers(const struct stat &st, const QString &path);
    // Tests: every file, new ones included, is reported to belong to owner,
    // as on a file system that shows one owner for every entry; -1 reports
    // the real owners.
    static void setReportedOwnerForTests(long owner) { PlatformFileClaim::setReportedOwnerForTests(owner); }

private:
    PlatformFileClaim m_file;
    QString m_target;
    QString m_name;
};

// A hold on a record file that is replaced by rename on every write (a lock
// on the record itself would be on a file that is gone after the next
// write): an exclusive flock(2) on a lock file beside it, "<record>.hold".
// Every process of the user sees it, two holds of one process exclude each
// other, and a holder that dies lets go with its descriptors; its lock file
// is then taken over by the next to take the record. The lock file is
// removed, still locked, when the hold is let go; whoever opened it before
// that checks, once it has the lock, that the name still leads to the file
// locked, and starts again otherwise, so two never both hold one record.
class ZelkRecordHold
{
public:
    enum Result {
        Held,
        // Someone holds the record.
        Busy,
        // The lock file's name holds something else, or cannot be made.
        Refused,
    };

    ZelkRecordHold() = default;
    ~ZelkRecordHold();
    ZelkRecordHold(ZelkRecordHold &&other) noexcept = default;
    ZelkRecordHold &operator=(ZelkRecordHold &&other) noexcept = default;
    ZelkRecordHold(const ZelkRecordHold &) = delete;
    ZelkRecordHold &operator=(const ZelkRecordHold &) = delete;

    // Lets go of what is held, then takes record (which need not exist).
    Result take(const QString &record);
    void release();
    bool held() const { return m_lock.held(); }
    // The record held; empty when none.
    QString record() const { return held() ? m_record : QString(); }

    static QString lockPath(const QString &record) { return record + QStringLiteral(".hold"); }
    // Removes the lock files in folder that nobody holds and whose record is
    // gone (their holder died between the two).
    static void sweep(const QString &folder);

private:
    PlatformFileClaim m_lock;
    QString m_record;
};
