#include "FileTrans/Engine/ZelkReceiveRecords.h"

#include "Common/system/ZelkFolderUtils.h"
#include "FileTrans/Engine/ZelkTargetClaim.h"
#include "Platform/core/PlatformFileClaim.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZelkReceiveRecords {

bool isMd5Text(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    return hex.match(text).hasMatch();
}

PathState pathState(const QString &path)
{
    PathState state;
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return state;
    state.exists = true;
    state.link = S_ISLNK(st.st_mode);
    state.file = S_ISREG(st.st_mode);
    state.folder = S_ISDIR(st.st_mode);
    state.size = qint64(st.st_size);
    return state;
}

QString identityOf(const struct stat &st, bool numbersLast)
{
    if (!numbersLast)
        return QString::asprintf("%llu:-:%lld:%lld.%09ld:-", static_cast<unsigned long long>(st.st_dev),
                                 static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                                 long(st.st_mtim.tv_nsec));
    return QString::asprintf("%llu:%llu:%lld:%lld.%09ld:%lld.%09ld", static_cast<unsigned long long>(st.st_dev),
                             static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                             static_cast<long long>(st.st_mtim.tv_sec), long(st.st_mtim.tv_nsec),
                             static_cast<long long>(st.st_ctim.tv_sec), long(st.st_ctim.tv_nsec));
}

QString identityOf(const struct stat &st, const Entry &entry)
{
    return identityOf(st, PlatformFileClaim::numbersLast(entry.folder, entry.name.toStdString()));
}

QString entryIdentity(const Entry &entry)
{
    struct stat st;
    if (::fstatat(entry.folder, entry.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return QStringLiteral("none");
    return identityOf(st, entry);
}

bool readRecord(const QString &path, qint64 maxBytes, QVariantMap *keys)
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
    QTemporaryFile copy;
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush())
        return false;
    const QSettings parsed(copy.fileName(), QSettings::IniFormat);
    for (const QString &key : parsed.allKeys())
        keys->insert(key, parsed.value(key));
    return parsed.status() == QSettings::NoError;
}

bool writeRecord(const QString &path, const QVariantMap &keys)
{
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open())
        return false;
    file.close();
    {
        QSettings written(file.fileName(), QSettings::IniFormat);
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            written.setValue(it.key(), it.value());
        written.sync();
        if (written.status() != QSettings::NoError)
            return false;
    }
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    file.setAutoRemove(false);
    return true;
}

QString savedNamesFolder()
{
    return appDataDir() + QStringLiteral("ReceiveNames/");
}

QString shortHash(const QByteArray &key)
{
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32));
}

QString recordPrefix(const QString &folder, const QString &senderId)
{
    return shortHash("names\n" + QDir::cleanPath(folder).toUtf8() + '\n' + senderId.toUtf8());
}

namespace {

// Marks a names record whose names are escaped; earlier versions wrote
// none and joined the names as they were.
const QString EscapedKey = QStringLiteral("namesEscaped");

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

} // namespace

QString joinedNames(const QMap<QString, ZelkTransFileInfo> &items)
{
    return joined(offeredNames(items), true);
}

QVariantMap namesRecordKeys(const QMap<QString, ZelkTransFileInfo> &items)
{
    QStringList targets;
    for (const ZelkTransFileInfo &item : items)
        targets << QFileInfo(item.filePath).fileName();
    return {{QStringLiteral("namelst"), joinedNames(items)},
            {QStringLiteral("realNamelst"), joined(targets, true)},
            {EscapedKey, true}};
}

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

QStringList namesRecordPatterns(const QString &folder, const QString &senderId,
                                const QMap<QString, ZelkTransFileInfo> &items)
{
    const QString prefix = recordPrefix(folder, senderId) + QLatin1Char('-');
    const QString suffix = QStringLiteral("-*.ini");
    const QString names = joinedNames(items);
    const QString plain = joined(offeredNames(items), false);
    QStringList patterns{prefix + shortHash(names.toUtf8()) + suffix};
    if (plain != names)
        patterns << prefix + shortHash(plain.toUtf8()) + suffix;
    return patterns;
}

QString legacySavedNamesPath(const QString &folder, const QString &senderId)
{
    const QByteArray key = QDir::cleanPath(folder).toUtf8() + '\n' + senderId.toUtf8();
    return savedNamesFolder()
           + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex()) + QStringLiteral(".ini");
}

QStringList savedNamesRecords(const QString &folder, const QString &senderId)
{
    QStringList out;
    const QDir dir(savedNamesFolder());
    for (const QString &name :
         dir.entryList({recordPrefix(folder, senderId) + QStringLiteral("-*.ini")}, QDir::Files | QDir::Hidden, QDir::Time))
        out << dir.filePath(name);
    const QString legacy = legacySavedNamesPath(folder, senderId);
    if (pathState(legacy).exists)
        out << legacy;
    return out;
}

bool partialMatches(const QString &target, qint64 size, const QString &md5)
{
    const PathState partial = pathState(ZelkTargetClaim::partialPath(target));
    QVariantMap progress;
    if (!partial.file || partial.size > size
        || !readRecord(ZelkTargetClaim::progressPath(target), MaxProgressRecordBytes, &progress))
        return false;
    const QString recorded = progress.value(QStringLiteral("FileMD5")).toString();
    return isMd5Text(recorded) && progress.value(QStringLiteral("FileTotalSize")).toLongLong() == size
           && (md5.isEmpty() || recorded.compare(md5, Qt::CaseInsensitive) == 0);
}

} // namespace ZelkReceiveRecords
