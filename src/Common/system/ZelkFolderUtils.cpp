/*
 * Builds folder paths from two starting points: the roaming data folder, whose paths go through
 * created() before they are returned, and the program folder, whose paths are only put together.
 * skinCacheDir() builds on appDataDir(), so one call asks for both levels. currentDeskSkinPath()
 * queries PlatformRegistry on each call and keeps nothing itself. latestVersionSubdir() only reads
 * the disk.
 */
#include "Common/system/ZelkFolderUtils.h"

#include "Platform/PlatformKnownFolders.h"
#include "Base/TvBaseUtils.h"
#include "Platform/PlatformRegistry.h"
#include "Base/ZelkConstants.h"
#include "Common/system/ZelkVersionUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString roamingDataDir()
{
    return PlatformKnownFolders::path(PlatformKnownFolders::Folder::AppData);
}

QString created(const QString &dir)
{
    forceDirectories(dir);
    return dir;
}

QString programDir()
{
    return exeDir();
}

} // namespace

QString appDataDir()
{
    return created(roamingDataDir() + QStringLiteral("/Zelk/"));
}

QString skinCacheDir()
{
    return created(appDataDir() + QStringLiteral("skins/4/"));
}

QString ssoLogUserInfoDir()
{
    return created(roamingDataDir() + QStringLiteral("/Velmarch/SSO/loguserinfo"));
}

QString deskSkinDir()
{
    return programDir() + QStringLiteral("/Skin/Common/DeskSkin/");
}

QString currentDeskSkinPath()
{
    const QString dir = PlatformRegistry::value(ZelkRegPaths::Skin, ZelkSkinValues::Path).toString();
    const QString name = PlatformRegistry::value(ZelkRegPaths::Skin, ZelkSkinValues::Name).toString();
    QString path = dir + QLatin1Char('/') + name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // One replace pass does not rescan its own output: "a////b" becomes "a//b" first and "a/b"
    // only in the next pass.
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    if (!name.isEmpty() && QFileInfo(path).isFile())
        return path;
    return programDir() + QStringLiteral("/Resources/皮肤背景.png");
}

QString latestVersionSubdir(const QString &folder, const QString &suffix)
{
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return QStringLiteral("0.0.0.0");
    // Sorted by name as the Windows file system lists them, so the result
    // does not depend on the order of creation.
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                            QDir::Name | QDir::IgnoreCase);
    QString best = QStringLiteral("0.0.0.0");
    QString path;
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        if (path.isEmpty())
            path = dir.filePath(*it);
        if (compareVersion(best, *it) == -1) {
            best = *it;
            path = dir.filePath(*it);
        }
    }
    return path + QLatin1Char('/') + suffix;
}
