/*
 * Works out the "Common" folders of the installation and of the user's data, and copies program
 * files into a folder under their platform names.
 */
#include "App/Update/ZelkCommonFolder.h"

#include "Platform/PlatformNames.h"
#include "Platform/PlatformRegistry.h"
#include "Base/Tv7zExtract.h"
#include "Base/TvBaseUtils.h"
#include "Base/ZelkConstants.h"
#include "Common/system/ZelkFolderUtils.h"
#include "Common/system/ZelkInstallFolders.h"

#include <QDebug>
#include <QDir>

QString installCommonFolder()
{
    QString installPath = PlatformRegistry::value(ZelkRegPaths::Root, ZelkCommonConstants::InstallPath).toString();
    // Without this test the path would become "/Common" at the root of the file system.
    if (installPath.isEmpty())
        return QString();
    installPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // cleanPath folds doubled slashes: "C:\Zelk\" gives "C:/Zelk//Common" and then
    // "C:/Zelk/Common".
    return QDir::cleanPath(installPath + QStringLiteral("/Common"));
}

QString userCommonFolder()
{
    return QDir::cleanPath(appDataDir() + QStringLiteral("Common"));
}

bool copyFileToFolder(const QString &sourcePath, const QString &folder, const QString &fileName, QString *target)
{
    // installCommonFolder returns an empty path without "InstallPath", and QDir would take that as
    // the current directory.
    if (folder.isEmpty())
        return false;
    if (!ZelkInstallFolders::isPlainFileName(fileName)) {
        qWarning().noquote() << "copyFileToCommonDir: not a plain file name:" << fileName;
        return false;
    }
    if (!QDir(folder).exists())
        makeDir(folder);
    const QString path = QDir(folder).absoluteFilePath(PlatformNames::nativePath(fileName));
    // Set before the copy, so the caller learns the path even when copying fails.
    if (target)
        *target = path;
    const bool copied = copyFile(sourcePath, path, false);
    if (!copied)
        qWarning().noquote() << "copyFileToCommonDir: copying" << sourcePath << "to" << path << "failed";
    return copied;
}

bool copyFileToCommonDir(const QString &sourcePath, const QString &fileName, QString *target)
{
    return copyFileToFolder(sourcePath, installCommonFolder(), fileName, target);
}
