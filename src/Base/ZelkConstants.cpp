/*
 * Derives the path from the running application's folder, so a QCoreApplication must exist.
 */
#include "Base/ZelkConstants.h"

#include "Platform/PlatformNames.h"

#include <QCoreApplication>

QString mainProgramExePath()
{
    return PlatformNames::nativePath(QCoreApplication::applicationDirPath() + QStringLiteral("/../Bin/Zelk.exe"));
}
