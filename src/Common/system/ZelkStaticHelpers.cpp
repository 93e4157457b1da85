/*
 * Collects independent helpers for settings, version numbers, text, widgets, JSON, file times,
 * folder copies and system queries, none of which keeps state here between calls. The settings
 * readers also serve isInternetReachable(), which takes its host and timeout from them.
 * fileVersionNumber() yields text in the dotted form that the compare functions take.
 * copyDirectory() has the longest path: it checks that the target lies outside the source, creates
 * it, then passes files to copyFileOver() and subfolders to itself.
 */
#include "Common/system/ZelkStaticHelpers.h"

#include "Base/TvBaseUtils.h"

#include "Platform/PlatformConnection.h"
#include "Platform/PlatformOsVersion.h"
#include "Platform/PlatformShell.h"
#include "Platform/PlatformVersionBlock.h"
#include "Common/system/VekWindowUtils.h"
#include "Common/system/ZelkConfigIni.h"
#include "Base/ZelkConstants.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>
#include <QUrl>
#include <QWidget>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

// Plain text comparison: both paths must be absolute, clean and without a trailing "/". The added
// "/" keeps "/data/skins" from counting as inside "/data/skin".
bool isInside(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// The path with every link resolved, also where its last parts do not exist
// yet.
QString resolvedPath(const QString &path)
{
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    // Moves missing parts from the end of existing to the front of rest until something on disk is
    // reached. For "/a/link/new/x" with only "/a/link" present, rest grows to "/x" and then
    // "/new/x"; if the link leads to "/b", the result is "/b/new/x". When only the root is left,
    // the cleaned path is returned as it is.
    while (!QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        rest = existing.mid(slash) + rest;
        existing = existing.left(slash);
    }
    return QFileInfo(existing).canonicalFilePath() + rest;
}

// Copies the file under a temporary name beside the target and renames it
// over the target only when every byte is written, so a failed copy (full
// disk, size limit, unreadable source) leaves the old file as it was. The
// rename replaces a link at the target instead of writing through it.
bool copyFileOver(const QFileInfo &source, const QString &target)
{
    QFile in(source.filePath());
    if (!in.open(QIODevice::ReadOnly)) {
        qWarning() << "copyDirectory: cannot read" << source.filePath() << in.errorString();
        return false;
    }
    const QFileInfo targetInfo(target);
    // The temporary file must be in the target's own folder, because rename() works only within
    // one file system.
    QTemporaryFile out(targetInfo.absolutePath() + QLatin1String("/.") + targetInfo.fileName().left(200)
                       + QLatin1String(".XXXXXX"));
    if (!out.open()) {
        qWarning() << "copyDirectory: cannot write in" << targetInfo.absolutePath() << out.errorString();
        return false;
    }
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        // A negative count is a read error and zero is the end of the file; treating both as the
        // end would let a truncated copy replace the target.
        if (n < 0) {
            qWarning() << "copyDirectory: cannot read" << source.filePath() << in.errorString();
            return false;
        }
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n) {
            qWarning() << "copyDirectory: cannot write" << target << out.errorString();
            return false;
        }
    }
    // flush() hands Qt's buffer to the system and fsync() waits for the disk. Doing both before
    // the rename reports late write errors while the old file is still in place.
    if (!out.flush() || ::fsync(out.handle()) != 0) {
        qWarning() << "copyDirectory: cannot write" << target << out.errorString();
        return false;
    }
    // The copy gets the source's permissions, as a plain file copy does.
    out.setPermissions(source.permissions());
    // Qt can keep an open temporary file unnamed on Linux until fileName() is called, so the name
    // has to be fetched before the rename.
    const QByteArray from = QFile::encodeName(out.fileName());
    if (::rename(from.constData(), QFile::encodeName(target).constData()) != 0) {
        qWarning() << "copyDirectory: cannot replace" << target << std::strerror(errno);
        return false;
    }
    // Left on until now so that each early return deletes the partial file. After the rename the
    // temporary name is gone and there is nothing to remove.
    out.setAutoRemove(false);
    return true;
}

} // namespace

QString configIniValue(const QString &key, const QVariant &defaultValue)
{
    return ZelkConfigIni::value(key, defaultValue, true).toString().trimmed();
}

int configIniNumber(const QString &key, int fallback, int minimum)
{
    bool ok = false;
    const int value = configIniValue(key, fallback).toInt(&ok);
    // A text such as "3000000000" does not fit an int and gives the fallback. The fallback itself
    // is not checked against minimum.
    return ok && value >= minimum ? value : fallback;
}

bool setConfigIniValue(const QString &key, const QVariant &value)
{
    return ZelkConfigIni::setValue(key, value);
}

QString cloudWebsiteSetting()
{
    return ZelkConfigIni::value(ZelkSiteSettings::CloudWebsiteKey, ZelkSiteSettings::CloudWebsiteDefault, false)
        .toString()
        .trimmed();
}

QString cloudWebsiteUrl()
{
    return cloudWebsiteSetting();
}

QString companionWebsiteSetting()
{
    return configIniValue(ZelkSiteSettings::CompanionWebsiteKey, ZelkSiteSettings::CompanionWebsiteDefault);
}

QString onlineServiceSiteSetting()
{
    return configIniValue(ZelkSiteSettings::OnlineServiceSiteKey, ZelkSiteSettings::OnlineServiceSiteDefault);
}

QString websiteSetting(const QString &key)
{
    return configIniValue(key, ZelkSiteSettings::StandinWebsiteDefault).trimmed();
}

QString settingsValue(const QString &iniPath, const QString &key, const QVariant &defaultValue)
{
    QSettings settings(iniPath, QSettings::IniFormat);
    settings.sync();
    // The default applies only when the key is missing; a key stored with an empty value gives an
    // empty string.
    return settings.value(key, defaultValue).toString().trimmed();
}

bool setSettingsValue(const QString &iniPath, const QString &key, const QVariant &value)
{
    QSettings settings(iniPath, QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
    // The status is meaningful only after sync(), which carries out the write and records an
    // access or format error.
    return settings.status() == QSettings::NoError;
}

QString fileVersionNumber(const QString &path)
{
    PlatformVersionBlock::Info info;
    if (!fileExists(path) || !PlatformVersionBlock::read(path, &info))
        return QStringLiteral("0.0.0.0");
    char buffer[256];
    // The numbers come from the block's product version, whereas fileVersionString() returns its
    // file version text, so the two can differ for one file. Four ints and three dots need at most
    // 47 characters, well within the buffer.
    formatText256(buffer, "%d.%d.%d.%d", int(info.product[0]), int(info.product[1]), int(info.product[2]),
                  int(info.product[3]));
    return QString::fromLatin1(buffer);
}

QString fileVersionString(const QString &path)
{
    PlatformVersionBlock::Info info;
    if (!fileExists(path) || !PlatformVersionBlock::read(path, &info))
        return QString();
    // A block without a language and code page has no text table.
    if (info.language == 0 && info.codePage == 0)
        return QString();
    return info.fileVersion;
}

int compareVersion(const QString &a, const QString &b)
{
    const QStringList left = splitText(a, QStringLiteral("."));
    const QStringList right = splitText(b, QStringLiteral("."));
    // Different part counts give -1 in both directions: "1.2" against "1.2.0" and the reverse. The
    // function therefore defines no order for such names and must not be used as a sort predicate;
    // compareVersionPadded() handles unequal lengths.
    if (left.size() != right.size())
        return -1;
    for (int i = 0; i < left.size(); ++i) {
        // Parts are compared as numbers, so "1.2.9" is below "1.2.10". A part that is no number
        // counts as 0.
        const int x = left.at(i).toInt();
        const int y = right.at(i).toInt();
        if (x > y)
            return 1;
        if (x < y)
            return -1;
    }
    return 0;
}

int compareVersionPadded(const QString &a, const QString &b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    const int n = qMax(left.size(), right.size());
    for (int i = 0; i < n; ++i) {
        // A missing part counts as 0, so "1.2" equals "1.2.0" and is below "1.2.1". The 64-bit
        // type keeps parts such as 3000000000, which an int conversion would turn into 0.
        const qlonglong x = i < left.size() ? left.at(i).toLongLong() : 0;
        const qlonglong y = i < right.size() ? right.at(i).toLongLong() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

int formatText256(char *buffer, const char *format, ...)
{
    if (!buffer || !format)
        return -1;
    va_list args;
    va_start(args, format);
    // The buffer must hold at least 256 bytes, which cannot be checked here. vsnprintf() returns
    // the length the full text would have: for 300 characters it stores 255 and a terminator, and
    // the function returns 255, the length actually stored.
    const int n = std::vsnprintf(buffer, 256, format, args);
    va_end(args);
    if (n < 0) {
        buffer[0] = '\0';
        return -1;
    }
    return n < 256 ? n : 255;
}

void openUrl(const QString &url)
{
    // The desktop handler, then xdg-open, stand in for the browser and its
    // fallback program.
    if (!PlatformShell::openUrl(QUrl(url, QUrl::TolerantMode)))
        qWarning() << "cannot open" << url;
}

QWidget *topLevelParentWidget(QWidget *widget)
{
    // Climbs past parents that are windows themselves, unlike QWidget::window(), which stops at
    // the first one. A widget without a parent is returned itself, and null stays null.
    while (widget && widget->parentWidget())
        widget = widget->parentWidget();
    return widget;
}

QString bstrToQString(const wchar_t *text)
{
    // The length is found by looking for the terminating zero, so the text must have one, and
    // anything behind it is not read.
    return text ? QString::fromWCharArray(text) : QString();
}

QString jsonStringValue(QJsonObject &object, const QString &key, const QString &defaultValue)
{
    if (!object.contains(key))
        return defaultValue;
    // take() removes the key from the caller's object even when the value is not a string. With
    // {"id": 7} and default "x" the call returns "x" and leaves the object without "id"; asking
    // again also gives the default.
    const QJsonValue value = object.take(key);
    return value.isString() ? value.toString() : defaultValue;
}

QDateTime fileTime(const QString &path, int kind)
{
    const QFileInfo info(path);
    // exists() follows links, so a dangling link gives an invalid time, and a working link gives
    // the times of the file it leads to.
    if (path.isEmpty() || !info.exists())
        return QDateTime();
    switch (kind) {
    case 0: {
        const QDateTime birth = info.birthTime();
        return birth.isValid() ? birth : info.metadataChangeTime();
    }
    case 2: return info.lastRead();
    default: return info.lastModified();
    }
}

bool copyDirectory(const QString &source, const QString &target)
{
    const QFileInfo sourceInfo(source);
    if (source.isEmpty() || target.isEmpty() || !sourceInfo.isDir()) {
        qWarning() << "copyDirectory: no such folder" << source;
        return false;
    }
    // Used for the copying itself, with links left as they are. Only the containment test resolves
    // them, since a target reached through a link could otherwise lie inside the source unnoticed.
    const QString targetAbsolute = QDir::cleanPath(QFileInfo(target).absoluteFilePath());
    // A target inside the source would be copied into itself without end.
    if (isInside(resolvedPath(target), sourceInfo.canonicalFilePath())) {
        qWarning() << "copyDirectory: target" << target << "lies inside" << source;
        return false;
    }
    // An existing target folder is merged into: entries that the source does not have stay
    // untouched.
    if (!QFileInfo(targetAbsolute).isDir() && !QDir().mkpath(targetAbsolute)) {
        qWarning() << "copyDirectory: cannot create" << targetAbsolute;
        return false;
    }
    const QDir targetDir(targetAbsolute);
    // Without QDir::Hidden the list leaves out names that begin with a dot.
    const QFileInfoList entries = QDir(source).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString to = targetDir.filePath(entry.fileName());
        // Must come before isDir(), which follows links and would send a linked folder into the
        // recursion.
        if (entry.isSymLink()) {
            qInfo() << "copyDirectory: link not copied" << entry.filePath();
            continue;
        }
        if (entry.isDir()) {
            // The nested call creates the subfolder through its own mkpath() step, so empty
            // folders are copied too.
            if (!copyDirectory(entry.filePath(), to))
                return false;
            continue;
        }
        if (!copyFileOver(entry, to))
            return false;
    }
    return true;
}

bool isInternetReachable()
{
    QString host;
    quint16 port = 0;
    const QString target = configIniValue(ZelkSiteSettings::InternetCheckHostKey, ZelkSiteSettings::InternetCheckHostDefault);
    // A malformed setting gives false without any connection attempt, the same result as an
    // unreachable host; only the warning tells them apart.
    if (!PlatformConnection::splitHostPort(target, &host, &port)) {
        qWarning() << "isInternetReachable: bad check host" << target;
        return false;
    }
    bool ok = false;
    int timeoutMs = configIniValue(ZelkSiteSettings::InternetCheckTimeoutKey,
                                   ZelkSiteSettings::InternetCheckTimeoutDefaultMs)
                        .toInt(&ok);
    // Text that is no number, a value too large for an int, zero and negative values all fall back
    // to the default timeout.
    if (!ok || timeoutMs <= 0)
        timeoutMs = ZelkSiteSettings::InternetCheckTimeoutDefaultMs;
    return PlatformConnection::canConnect(host, port, timeoutMs);
}

bool isUacEnabled()
{
    // UAC is a Windows feature, so the answer here is fixed.
    return false;
}

bool is64BitWindows()
{
    PlatformOsVersion::Info info;
    // A failed read() gives false, so osProductName() then labels the system as 32-bit.
    return PlatformOsVersion::read(&info) && PlatformOsVersion::is64BitMachine();
}

QString osProductName()
{
    const QString servicePack; // the kernel has no service packs
    return PlatformOsVersion::productName() + QLatin1Char(' ') + servicePack + QLatin1Char(' ')
           + (is64BitWindows() ? QStringLiteral("64位") : QStringLiteral("32位"));
}
