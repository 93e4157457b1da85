/*
 * Composes the paths of per-user data folders and of resources beside the program, and picks the
 * newest version folder. The per-user functions go through created(), so asking for such a path
 * also makes the folder; paths under programDir() are only put together.
 */
#include "ZelkFolderUtils.h"

#include "PlatformRegistry.h"
#include "ZelkConstants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString roamingDataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString created(const QString &dir)
{
    QDir().mkpath(dir);
    return dir;
}

QString programDir()
{
    return QCoreApplication::applicationDirPath();
}

// TODO(integration): replace by the shared compareVersion once it lands.
int compareVersionParts(const QString &a, const QString &b)
{
    const QStringList pa = a.isEmpty() ? QStringList() : a.split(QLatin1Char('.'));
    const QStringList pb = b.isEmpty() ? QStringList() : b.split(QLatin1Char('.'));
    if (pa.size() != pb.size())
        return -1;
    for (int i = 0; i < pa.size(); ++i) {
        // Parts compare as numbers, so 10 ranks above 9; a part that is not a number counts as 0.
        const int x = pa[i].toInt();
        const int y = pb[i].toInt();
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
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
    const QString dir = PlatformRegistry::value(ZelkRegPaths::Skin, QStringLiteral("Path")).toString();
    const QString name = PlatformRegistry::value(ZelkRegPaths::Skin, QStringLiteral("Name")).toString();
    QString path = dir + QLatin1Char('/') + name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // One pass turns "////" into "//", hence the loop.
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    // With an empty name the path would be just the folder, so the bundled picture is used, as it
    // is when the file is gone.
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
        if (compareVersionParts(best, *it) == -1) {
            best = *it;
            path = dir.filePath(*it);
        }
    }
    return path + QLatin1Char('/') + suffix;
}
