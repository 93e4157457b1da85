#pragma once

#include <QString>

// Windows program and library names in stored data ("Zelk.exe",
// "ZelkFileTrans.dll") and what they mean here. Data keeps the Windows
// names; they are mapped at the point of use, always through these.
namespace PlatformNames {

// "Zelk.exe" -> "Zelk" (".exe" in any case dropped); other names unchanged.
QString programName(const QString &windowsName);
// "ZelkFileTrans.dll" -> "ZelkFileTrans", the name QLibrary resolves;
// other names unchanged.
QString libraryName(const QString &windowsName);
// "ZelkFileTrans.dll" -> "libZelkFileTrans.so", the file QLibrary finds.
QString libraryFileName(const QString &windowsName);
// A Windows path to a program or library as a native path: "\" becomes
// "/", and a last part "X.exe" becomes "X", "X.dll" becomes "libX.so".
QString nativePath(const QString &windowsPath);

} // namespace PlatformNames
