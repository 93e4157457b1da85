#pragma once

#include <QString>

// Copies a program file into the installation's "Common" folder
// ("InstallPath" + "/Common/", created when missing), where the updater runs
// from. fileName is the name the data gives the file ("ZelkUpdate.exe",
// "ZelkCommonFunc.dll"), mapped to its name here. The copy goes to a
// temporary file renamed over the target, so a failed copy keeps the old
// file. target (when given) receives the target path whenever "InstallPath"
// is set. False without "InstallPath", for a file name that is not one plain
// name, or when the copy failed.
bool copyFileToCommonDir(const QString &sourcePath, const QString &fileName, QString *target = nullptr);

// The same into a folder given (created when missing, one level).
bool copyFileToFolder(const QString &sourcePath, const QString &folder, const QString &fileName,
                      QString *target = nullptr);

// The installation's "Common" folder ("InstallPath" + "/Common"); empty
// without "InstallPath".
QString installCommonFolder();
// Where the updater runs from when this user cannot write the installation
// (it is installed for all users): a folder of the user's own data.
QString userCommonFolder();
