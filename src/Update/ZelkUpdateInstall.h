#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

// The "Install" mode: moves a staged program folder into the main
// program's folder and starts the main program again.

enum class ZelkInstallResult {
    NothingToDo, // no Update.ini, a name that is no plain folder, or no staged tree
    Applied,
    Failed,      // a staged tree was found and could not be copied; all stays
};

// Update.ini in appDir names one plain folder (A-Z a-z 0-9 . _ -, neither
// "." nor ".."); its "Cully/Bin" is copied over appDir/../Bin. Only after a
// complete copy are the staged tree and Update.ini removed.
ZelkInstallResult applyUpdateIni(const QString &appDir);
ZelkInstallResult applyUpdateIni();

// The staging-folder name read from the file's content, or empty when it is
// not one plain folder name.
QString stagingFolderName(const QByteArray &iniContent);

// Copies the tree: every file goes under a temporary name first and is then
// renamed over the target, so a running program is replaced safely. Links
// are not followed. A failed file or folder does not stop the others; the
// result is false when anything failed.
bool copyUpdateTree(const QDir &source, const QDir &target);

// The argument list of the restarted main program: "-Force", then the
// updater's arguments (after the program name) trimmed, without empty ones
// and without the word Install.
QStringList restartArguments(const QStringList &updaterArguments);

// Starts <appDir>/../Bin/Zelk detached with restartArguments; nothing when
// the program is missing. True when it was started.
bool restartMainProgram();
