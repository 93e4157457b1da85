/*
 * Maps Windows file names to native ones by their suffix alone, without looking at the disk.
 */
#include "Platform/PlatformNames.h"

namespace PlatformNames {

namespace {

bool hasSuffix(const QString &name, const char *suffix)
{
    // The length check keeps a bare ".exe" from becoming an empty name. Callers cut four
    // characters, so a suffix must be that long.
    return name.size() > 4 && name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

} // namespace

QString programName(const QString &windowsName)
{
    return hasSuffix(windowsName, ".exe") ? windowsName.left(windowsName.size() - 4) : windowsName;
}

QString libraryName(const QString &windowsName)
{
    return hasSuffix(windowsName, ".dll") ? windowsName.left(windowsName.size() - 4) : windowsName;
}

QString libraryFileName(const QString &windowsName)
{
    return QStringLiteral("lib") + libraryName(windowsName) + QStringLiteral(".so");
}

QString nativePath(const QString &windowsPath)
{
    QString path = windowsPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Without a slash this is -1, which makes the folder empty and the name the whole path.
    // "bin\A.DLL" becomes "bin/libA.so".
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    if (hasSuffix(name, ".exe"))
        return folder + programName(name);
    if (hasSuffix(name, ".dll"))
        return folder + libraryFileName(name);
    return path;
}

} // namespace PlatformNames
