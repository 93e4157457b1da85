#include "App/Update/ZelkCommonFolder.h"

#include "Platform/PlatformNames.h"
#include "Platform/PlatformRegistry.h"
#include "Base/Tv7zExtract.h"
#include "Base/TvBaseUtils.h"
#include "Base/ZelkConstants.h"
#include "Common/system/ZelkInstallFolders.h"

#include <QDebug>
#include <QDir>

bool copyFileToCommonDir(const QString &sourcePath, const QString &fileName, QString *target)
{
    QString installPath = PlatformRegistry::value(ZelkRegPaths::Root, ZelkCommonConstants::InstallPath).toString();
    if (installPath.isEmpty())
        return false;
    if (!ZelkInstallFolders::isPlainFileName(fileName)) {
        qWarning().noquote() << "copyFileToCommonDir: not a plain file name:" << fileName;
        return false;
    }
    installPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString folder = QDir::cleanPath(installPath + QStringLiteral("/Common"));
    if (!QDir(folder).exists())
        makeDir(folder);
    const QString path = QDir(folder).absoluteFilePath(PlatformNames::nativePath(fileName));
    if (target)
        *target = path;
    const bool copied = copyFile(sourcePath, path, false);
    if (!copied)
        qWarning().noquote() << "copyFileToCommonDir: copying" << sourcePath << "to" << path << "failed";
    return copied;
}
