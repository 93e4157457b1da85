#include "Common/system/ZelkInstallFolders.h"

#include "Platform/PlatformPaths.h"

#include <QDir>

namespace ZelkInstallFolders {

namespace {

QString clean(const QString &path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

} // namespace

QString applicationDir()
{
    return PlatformPaths::applicationDir();
}

QString installationRoot()
{
    return installationRoot(applicationDir());
}

QString installationRoot(const QString &applicationDir)
{
    return clean(applicationDir + QStringLiteral("/../../.."));
}

QString channelsDir()
{
    return channelsDir(applicationDir());
}

QString channelsDir(const QString &applicationDir)
{
    return clean(applicationDir + QStringLiteral("/../../Channels"));
}

QString channelDir(const QString &applicationDir, const QString &baseName)
{
    if (!isPlainFileName(baseName))
        return QString();
    return channelsDir(applicationDir) + QLatin1Char('/') + baseName;
}

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

} // namespace ZelkInstallFolders
