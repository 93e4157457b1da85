#include "Platform/PlatformPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QtGlobal>

namespace PlatformPaths {

QString applicationDir()
{
    const QString overridden = qEnvironmentVariable("ZELK_APP_DIR");
    if (!overridden.isEmpty())
        return QDir::cleanPath(QDir(overridden).absolutePath());
    return QCoreApplication::applicationDirPath();
}

} // namespace PlatformPaths
