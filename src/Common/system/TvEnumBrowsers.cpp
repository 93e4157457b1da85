/*
 * Collects installed browsers from three registry places, keeps an entry only when its program
 * file exists, and publishes the finished map in a process-wide cache. Look-ups go through
 * cached(), which scans only while that cache is empty. Preference look-up then walks a fixed name
 * order over the map. The cache is shared between threads and guarded by one mutex, which is held
 * for the copy in or out but not during a scan.
 */
#include "Common/system/TvEnumBrowsers.h"

#include "Platform/PlatformNames.h"
#include "Platform/PlatformRegistry.h"
#include "Base/ZelkConstants.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace {

const QString StartMenuInternet = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\StartMenuInternet");
const QString AppPaths = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths");
const QString Applications = QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\Applications");
const QString QQBrowser = QStringLiteral("QQBrowser.exe");
const QString Sogou = QStringLiteral("SogouExplorer.exe");
// The preference order: the list's ninth entry (the system's own browser)
// is left to the desktop's handler.
constexpr int PreferredCount = 8;

QMutex &cacheLock()
{
    static QMutex lock;
    return lock;
}

// Touch this map only while holding cacheLock(); callers take copies, so no reference outlives the
// lock.
QMap<QString, QString> &cache()
{
    static QMap<QString, QString> map;
    return map;
}

// A key's default value (the unnamed one).
QString defaultValue(const QString &key)
{
    return PlatformRegistry::value(key, QString()).toString();
}

bool isFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

QMap<QString, QString> TvEnumBrowsers::GetAllBrowsers()
{
    QMap<QString, QString> browsers;
    const QStringList names = PlatformRegistry::subKeys(StartMenuInternet);
    for (const QString &n : names) {
        const QString key = StartMenuInternet + QLatin1Char('\\') + n;
        QString command = defaultValue(key + QStringLiteral("\\shell\\open\\command"));
        // Strips the surrounding quotes: "C:\a.exe" with them is 10 characters, so mid(1, 8)
        // leaves C:\a.exe. A command that does not end in a quote passes on unchanged and has to
        // survive the file check as it is.
        if (command.endsWith(QLatin1Char('"')))
            command = command.mid(1, command.size() - 2);
        const QString path = PlatformNames::nativePath(command);
        if (!isFile(path))
            continue;
        QString name = defaultValue(key);
        if (name.isEmpty())
            name = n;
        // Two sub-keys with the same display name share one entry; the later one replaces the
        // earlier.
        browsers.insert(name, path);
    }

    // Only a sub-key spelled exactly so.
    if (PlatformRegistry::subKeys(AppPaths).contains(QQBrowser, Qt::CaseSensitive)) {
        const QString folder = PlatformRegistry::value(AppPaths + QLatin1Char('\\') + QQBrowser, QStringLiteral("path"))
                                   .toString();
        const QString path = PlatformNames::nativePath(folder + QLatin1Char('\\') + QQBrowser);
        // The folder is tested too, because with an empty one the joined path would still be a
        // non-empty string.
        if (!folder.isEmpty() && isFile(path))
            browsers.insert(QQBrowser, path);
    }

    // An entry the first pass already stored under this exact name wins.
    if (!browsers.contains(Sogou)) {
        const QString key = Applications + QLatin1Char('\\') + Sogou + QStringLiteral("\\shell\\open\\command");
        if (PlatformRegistry::contains(key, QString())) {
            // "<path>" "%1": the first character and the last six go.
            const QString command = defaultValue(key);
            // Seven characters go in total, one in front and six behind: "C:\s.exe" "%1" has 15,
            // so 8 remain. The size check keeps the length above zero, since mid() with a negative
            // length would return everything to the end.
            const QString path = command.size() > 7 ? PlatformNames::nativePath(command.mid(1, command.size() - 7))
                                                    : QString();
            if (isFile(path))
                browsers.insert(Sogou, path);
        }
    }

    {
        // Locked only for the swap, so two threads may scan at once and the last to finish sets
        // the cache.
        QMutexLocker locker(&cacheLock());
        cache() = browsers;
    }
    qDebug() << "TvEnumBrowsers::GetAllBrowsers" << browsers;
    return browsers;
}

QMap<QString, QString> TvEnumBrowsers::cached()
{
    {
        // The inner scope must release the lock before GetAllBrowsers() takes it again; the mutex
        // is not recursive and would deadlock.
        QMutexLocker locker(&cacheLock());
        if (!cache().isEmpty())
            return cache();
    }
    return GetAllBrowsers();
}

QString TvEnumBrowsers::findBrowserPath(const QString &name)
{
    return cached().value(name);
}

QString TvEnumBrowsers::preferredBrowserPath()
{
    return preferredBrowserPath(cached());
}

QString TvEnumBrowsers::preferredBrowserPath(const QMap<QString, QString> &browsers)
{
    for (int i = 0; i < PreferredCount && i < ZelkBrowserList.size(); ++i) {
        const QString path = browsers.value(ZelkBrowserList.at(i));
        if (!path.isEmpty())
            return path;
    }
    return QString();
}
