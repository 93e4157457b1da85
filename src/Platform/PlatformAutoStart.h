#pragma once

#include <QString>
#include <QStringList>

// The Run key of the current user ("HKEY_CURRENT_USER\Software\Microsoft\
// Windows\CurrentVersion\Run") mirrored as XDG autostart entries. The
// registry value stays the truth; PlatformRegistry calls in here after each
// write so that $XDG_CONFIG_HOME/autostart/<value>.desktop follows it.
namespace PlatformAutoStart {

// "HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run".
QString runKeyPath();
// True for the Run key in any spelling the store accepts (letter case,
// "\" or "/", a trailing separator).
bool isRunKey(const QString &keyPath);
// True when the Run key lies at or below keyPath (removing keyPath takes it).
bool containsRunKey(const QString &keyPath);

// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).
QString autostartDir();
// The entry of value name; empty for a name that cannot be a file name.
QString entryPath(const QString &valueName);

// A Windows start command split into its program (quotes removed) and
// arguments: "\"C:/a b/X.exe\" -AutoRun" -> ("C:/a b/X.exe", "-AutoRun").
QStringList splitCommand(const QString &command);
// The Exec line for a command: the program mapped by
// PlatformNames::nativePath, then the arguments, quoted as the desktop
// entry format wants. Empty when the command names no program.
QString execLine(const QString &command);

// Writes the entry of valueName for command while the program it names
// exists and is executable; otherwise removes a stale entry. True when the
// entry now matches the command (written, or rightly absent).
bool mirrorValue(const QString &valueName, const QString &command);
// Removes the entry of valueName (true when none is left).
bool removeEntry(const QString &valueName);

} // namespace PlatformAutoStart
