#include "FileTrans/Engine/ZelkReceiveRecords.h"

#include "Common/system/ZelkFolderUtils.h"
#include "FileTrans/Engine/ZelkRecordText.h"
#include "Platform/core/PlatformNameFit.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Marks a names record whose names are escaped; earlier versions wrote
// none and joined the names as they were.
const QString EscapedKey = QStringLiteral("namesEscaped");

QString besidePath(const QString &path, const QString &suffix)
{
    return QFile::decodeName(QByteArray::fromStdString(PlatformNameFit::besideName(
        AT_FDCWD, QFile::encodeName(path).toStdString(), QFile::encodeName(suffix).toStdString())));
}

QString savedNamesFolder()
{
    return appDataDir() + QStringLiteral("ReceiveNames/");
}

QString shortHash(const QByteArray &key)
{
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32));
}

// Records of one save folder and sender begin with this.
QString recordPrefix(const QString &folder, const QString &senderId)
{
    return shortHash("names\n" + QDir::cleanPath(folder).toUtf8() + '\n' + senderId.toUtf8());
}

QString escapedName(QString name)
{
    return name.replace(QLatin1Char('%'), QLatin1String("%25")).replace(QLatin1Char('|'), QLatin1String("%7C"));
}

// name as escapedName wrote it, or false where it holds another escape.
bool unescapedName(const QString &text, QString *name)
{
    name->clear();
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('%')) {
            *name += text.at(i);
            continue;
        }
        const QStringRef code = text.midRef(i + 1, 2);
        if (code == QLatin1String("25"))
            *name += QLatin1Char('%');
        else if (code == QLatin1String("7C"))
            *name += QLatin1Char('|');
        else
            return false;
        i += 2;
    }
    return true;
}

// Each name followed by "|"; escaped, a "%" or "|" inside a name written
// "%25" or "%7C", so that any name comes back as itself.
QString joined(const QStringList &names, bool escaped)
{
    QString text;
    for (const QString &name : names)
        text += (escaped ? escapedName(name) : name) + QLatin1Char('|');
    return text;
}

QStringList offeredNames(const QMap<QString, ZelkTransFileInfo> &items)
{
    QStringList names;
    for (const ZelkTransFileInfo &item : items)
        names << item.fileName;
    return names;
}

// The keys of the names record of items, their targets' names as they are
// now ("namelst", "realNamelst").
QVariantMap namesRecordKeys(const QMap<QString, ZelkTransFileInfo> &items)
{
    QStringList targets;
    for (const ZelkTransFileInfo &item : items)
        targets << QFileInfo(item.filePath).fileName();
    return {{QStringLiteral("namelst"), joined(offeredNames(items), true)},
            {QStringLiteral("realNamelst"), joined(targets, true)},
            {EscapedKey, true}};
}

// The target names (last components) a names record keeps for items, by
// position; empty when the record is of other items or cannot be read.
QStringList targetNamesIn(const QVariantMap &keys, const QMap<QString, ZelkTransFileInfo> &items)
{
    const QString names = keys.value(QStringLiteral("namelst")).toString();
    const QStringList parts = keys.value(QStringLiteral("realNamelst")).toString().split(QLatin1Char('|'));
    const QStringList offered = offeredNames(items);
    QStringList targets;
    if (keys.value(EscapedKey).toBool()) {
        if (names.isEmpty() || names != joined(offered, true) || parts.size() < offered.size())
            return {};
        for (int i = 0; i < offered.size(); ++i) {
            QString target;
            if (!unescapedName(parts.at(i), &target))
                return {};
            targets << target;
        }
        return targets;
    }
    if (names.isEmpty() || names != joined(offered, false))
        return {};
    // An earlier version's record: a name that held "|" was split with it.
    // Whole or stamped, a target has as many as its offered name, so the
    // parts are taken back together by those counts, where they add up
    // exactly; a name shortened at the "|" it held leaves the record unread.
    int next = 0;
    bool split = false;
    for (const QString &name : offered) {
        const int count = name.count(QLatin1Char('|')) + 1;
        split = split || count > 1;
        if (next + count > parts.size())
            return {};
        targets << parts.mid(next, count).join(QLatin1Char('|'));
        next += count;
    }
    if (split && (next + 1 != parts.size() || !parts.last().isEmpty()))
        return {};
    return targets;
}

} // namespace

QString ZelkReceiveRecords::partialPath(const QString &target)
{
    return besidePath(target, QLatin1String(PartialSuffix));
}

QString ZelkReceiveRecords::progressPath(const QString &target)
{
    return besidePath(target, QLatin1String(ProgressSuffix));
}

bool ZelkReceiveRecords::isMd5Text(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    return hex.match(text).hasMatch();
}

// Bookkeeping files lie where others can put anything at their names. One
// is read only when it is a regular file of the user, opened without
// following a link and without waiting (a FIFO would hold the open until a
// writer comes), and no larger than maxBytes; its keys are parsed from the
// bytes read, in memory. False, with a log line, otherwise.
bool ZelkReceiveRecords::readRecord(const QString &path, qint64 maxBytes, QVariantMap *keys)
{
    keys->clear();
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            qWarning() << "receive: the record" << path << "cannot be opened, errno" << errno;
        return false;
    }
    QFile file;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !ZelkTargetClaim::isUsers(st, path)
        || qint64(st.st_size) > maxBytes || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        qWarning() << "receive: the record" << path << "is no small file of ours; taken as none";
        ::close(fd);
        return false;
    }
    const QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        return false;
    return ZelkRecordText::parse(bytes, keys);
}

// Both records are written alike: their text, built in memory, goes to a
// new file beside path, under a name that fits there, which is then put in
// place by rename: whatever lay at path (a link, a FIFO) is replaced, never
// followed or waited on, and nothing goes through the temporary folder,
// which may be full or missing while the record's own disk is not. Not
// synced: a record has to outlive the process, not the machine, and one
// lost with the machine only means its file starts again from 0.
bool ZelkReceiveRecords::writeRecord(const QString &path, const QVariantMap &keys)
{
    const QByteArray text = ZelkRecordText::format(keys);
    if (text.isEmpty())
        return false;
    QTemporaryFile file(besidePath(path, QStringLiteral(".XXXXXX")));
    if (!file.open() || file.write(text) != text.size() || !file.flush())
        return false;
    file.close();
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    file.setAutoRemove(false);
    return true;
}

bool ZelkReceiveRecords::writeProgress(const QString &path, const Progress &progress)
{
    const QString size = QString::number(progress.size);
    return writeRecord(path, {{QStringLiteral("FileMD5"), progress.md5},
                              {QStringLiteral("FileTotalSize"), size},
                              {QStringLiteral("NamesRecord"), progress.namesRecord},
                              {QStringLiteral("TargetFile"), progress.targetWas},
                              {QStringLiteral("recentBytes"), QString::number(progress.received)},
                              {QStringLiteral("totalBytes"), size}});
}

bool ZelkReceiveRecords::readProgress(const QString &path, Progress *progress)
{
    QVariantMap keys;
    if (!readRecord(path, MaxProgressRecordBytes, &keys))
        return false;
    progress->md5 = keys.value(QStringLiteral("FileMD5")).toString();
    progress->size = keys.value(QStringLiteral("FileTotalSize")).toLongLong();
    progress->received = keys.value(QStringLiteral("recentBytes")).toLongLong();
    progress->targetWas = keys.value(QStringLiteral("TargetFile")).toString();
    progress->namesRecord = keys.value(QStringLiteral("NamesRecord")).toString();
    return true;
}

bool ZelkReceiveRecords::partialMatches(const QString &target, qint64 size, const QString &md5)
{
    const ZelkTargetClaim::PathState partial = ZelkTargetClaim::pathState(partialPath(target));
    Progress progress;
    if (!partial.file || partial.size > size || !readProgress(progressPath(target), &progress))
        return false;
    return isMd5Text(progress.md5) && progress.size == size
           && (md5.isEmpty() || progress.md5.compare(md5, Qt::CaseInsensitive) == 0);
}

bool ZelkReceiveRecords::anotherSendsPartial(const QString &target, qint64 size, const QString &md5, QString *record)
{
    Progress progress;
    if (!readProgress(progressPath(target), &progress))
        return false;
    *record = progress.namesRecord;
    // A record of an earlier version names none: its partial is renewed as
    // it always was.
    if (!isMd5Text(progress.md5) || record->isEmpty() || record->contains(QLatin1Char('/'))
        || *record == QLatin1String(".") || *record == QLatin1String("..")
        || !ZelkTargetClaim::pathState(savedNamesFolder() + *record).file)
        return false;
    return progress.size != size || (!md5.isEmpty() && progress.md5.compare(md5, Qt::CaseInsensitive) != 0);
}

QString ZelkReceiveRecords::legacySavedNamesPath(const QString &folder, const QString &senderId)
{
    const QByteArray key = QDir::cleanPath(folder).toUtf8() + '\n' + senderId.toUtf8();
    return savedNamesFolder()
           + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex()) + QStringLiteral(".ini");
}

QStringList ZelkReceiveRecords::savedNamesRecords(const QString &folder, const QString &senderId)
{
    QStringList out;
    const QDir dir(savedNamesFolder());
    for (const QString &name :
         dir.entryList({recordPrefix(folder, senderId) + QStringLiteral("-*.ini")}, QDir::Files | QDir::Hidden, QDir::Time))
        out << dir.filePath(name);
    const QString legacy = legacySavedNamesPath(folder, senderId);
    if (ZelkTargetClaim::pathState(legacy).exists)
        out << legacy;
    return out;
}

ZelkReceiveRecords::ZelkReceiveRecords(std::function<bool(const QString &)> targetNameOk)
    : m_targetNameOk(std::move(targetNameOk))
{
}

void ZelkReceiveRecords::setOwner(const QString &folder, const QString &senderId)
{
    release();
    m_folder = folder;
    m_senderId = senderId;
}

bool ZelkReceiveRecords::kept() const
{
    return !savedNamesFolder().startsWith(m_folder + QLatin1Char('/'));
}

bool ZelkReceiveRecords::read(const QString &record, QMap<QString, ZelkTransFileInfo> &items) const
{
    QVariantMap saved;
    if (!readRecord(record, MaxNamesRecordBytes, &saved))
        return false;
    const QStringList targets = targetNamesIn(saved, items);
    if (targets.isEmpty())
        return false;
    for (const QString &target : targets) {
        if (!m_targetNameOk(target)) {
            qWarning() << "receive: saved target name refused:" << target;
            return false;
        }
    }
    int i = 0;
    for (auto it = items.begin(); it != items.end(); ++it, ++i)
        it->filePath = m_folder + QLatin1Char('/') + targets.at(i);
    return true;
}

bool ZelkReceiveRecords::restore(QMap<QString, ZelkTransFileInfo> &items)
{
    release();
    if (!kept())
        return false;
    // A record is read only once held: nobody rewrites or removes it
    // meanwhile.
    QStringList candidates = recordsOf(items);
    const QString legacy = legacySavedNamesPath(m_folder, m_senderId);
    candidates << legacy;
    ZelkRecordHold chosen;
    QMap<QString, ZelkTransFileInfo> chosenItems;
    for (const QString &record : qAsConst(candidates)) {
        if (!ZelkTargetClaim::pathState(record).file)
            continue;
        ZelkRecordHold hold;
        QMap<QString, ZelkTransFileInfo> restored = items;
        if (hold.take(record) != ZelkRecordHold::Held || !read(record, restored) || othersWorkIn(record, restored))
            continue;
        bool partialWork = false;
        for (auto it = restored.cbegin(); !partialWork && it != restored.cend(); ++it)
            partialWork = it->fileType != QLatin1String("DIR") && partialMatches(it->filePath, it->fileSize);
        if (!chosen.held() || partialWork) {
            chosen = std::move(hold);
            chosenItems = restored;
        }
        if (partialWork)
            break;
    }
    if (!chosen.held())
        return false;
    items = chosenItems;
    // An earlier version's record is taken over: this reception's own
    // record replaces it.
    if (chosen.record() == legacy)
        m_legacy = std::move(chosen);
    else
        m_held = std::move(chosen);
    return true;
}

QStringList ZelkReceiveRecords::recordsOf(const QMap<QString, ZelkTransFileInfo> &items) const
{
    // Earlier versions named a record after the names as they were.
    const QString prefix = recordPrefix(m_folder, m_senderId) + QLatin1Char('-');
    const QString suffix = QStringLiteral("-*.ini");
    const QString names = joined(offeredNames(items), true);
    const QString plain = joined(offeredNames(items), false);
    QStringList patterns{prefix + shortHash(names.toUtf8()) + suffix};
    if (plain != names)
        patterns << prefix + shortHash(plain.toUtf8()) + suffix;
    const QDir dir(savedNamesFolder());
    QStringList records;
    for (const QString &name : dir.entryList(patterns, QDir::Files | QDir::Hidden, QDir::Time))
        records << dir.filePath(name);
    return records;
}

bool ZelkReceiveRecords::othersWorkIn(const QString &record, const QMap<QString, ZelkTransFileInfo> &items) const
{
    const QString name = QFileInfo(record).fileName();
    QString named;
    for (const ZelkTransFileInfo &item : items) {
        if (item.fileType != QLatin1String("DIR") && anotherSendsPartial(item.filePath, item.fileSize, QString(), &named)
            && named == name)
            return true;
    }
    return false;
}

QString ZelkReceiveRecords::takeRecordOf(const QString &key, qint64 size, const QString &md5,
                                         QMap<QString, ZelkTransFileInfo> &items)
{
    for (const QString &record : recordsOf(items)) {
        if (record == m_held.record())
            continue;
        ZelkRecordHold hold;
        QMap<QString, ZelkTransFileInfo> restored = items;
        if (hold.take(record) != ZelkRecordHold::Held || !read(record, restored))
            continue;
        const QString target = restored.value(key).filePath;
        if (partialMatches(target, size, md5)) {
            m_held = std::move(hold);
            items = restored;
            return target;
        }
    }
    return QString();
}

void ZelkReceiveRecords::store(const QMap<QString, ZelkTransFileInfo> &items)
{
    if (!kept())
        return;
    const QString prefix = recordPrefix(m_folder, m_senderId);
    QDir().mkpath(savedNamesFolder());
    // Held before it is written: no other reception takes it meanwhile.
    if (!m_held.held()
        && m_held.take(savedNamesFolder() + prefix + QLatin1Char('-')
                       + shortHash(joined(offeredNames(items), true).toUtf8()) + QLatin1Char('-')
                       + QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, QLatin1Char('0'))
                       + QStringLiteral(".ini"))
               != ZelkRecordHold::Held) {
        qWarning() << "receive: the target names cannot be kept for a later offer";
        return;
    }
    const bool stored = writeRecord(m_held.record(), namesRecordKeys(items));
    if (!stored)
        qWarning() << "receive: the target names cannot be written to" << m_held.record();
    if (m_legacy.held() && stored) {
        QFile::remove(m_legacy.record());
        m_legacy.release();
    }
    // Broken Sends that are never offered again leave their records: only
    // the newest few of this folder and sender stay, and any record a
    // running reception holds.
    const QDir dir(savedNamesFolder());
    const QStringList records =
        dir.entryList({prefix + QStringLiteral("-*.ini")}, QDir::Files | QDir::Hidden, QDir::Time);
    for (int i = MaxNamesRecords; i < records.size(); ++i) {
        const QString record = dir.filePath(records.at(i));
        ZelkRecordHold hold;
        if (record != m_held.record() && hold.take(record) == ZelkRecordHold::Held)
            QFile::remove(record);
    }
    ZelkRecordHold::sweep(savedNamesFolder());
}

void ZelkReceiveRecords::leaveRecord()
{
    m_held.release();
}

void ZelkReceiveRecords::release()
{
    m_held.release();
    m_legacy.release();
}

void ZelkReceiveRecords::remove()
{
    if (m_held.held())
        QFile::remove(m_held.record());
    if (m_legacy.held())
        QFile::remove(m_legacy.record());
    release();
}

QString ZelkReceiveRecords::heldName() const
{
    return m_held.held() ? QFileInfo(m_held.record()).fileName() : QString();
}
