#pragma once

#include <QString>

class QWidget;

// Small system helpers of the updater.

// "<Path>/<Name>" of the current skin when the skin key holds more than one
// value, otherwise empty.
QString currentSkinFile();
// Effective user id 0; nothing from outside overrides it.
bool isUserAdmin();
// Major version recorded by readOsVersion (0 when it failed).
int osMajorVersion();
// Whether the installer must be started with raised rights: only when the
// installation folder (registry "Path") is not writable by this user. Worked
// out on the first call and kept for the process.
bool needsElevation();
// Shows, raises and activates the window (restored when minimised).
bool bringWindowToFront(QWidget *window);
// Deletes the folder tree; a link is removed, never followed. A missing
// folder is fine (true); an empty path is not (false).
bool removeDirectoryRecursively(const QString &path);
// Ends the first (lowest pid) process of this user whose name is exactly
// exeName (the Windows name mapped, letter case kept): SIGTERM, then SIGKILL
// after a second. True when one was found.
bool terminateProcessByName(const QString &exeName);
// The updater's own folder, where packages are stored: the application
// folder ($ZELK_APP_DIR overrides it).
QString updaterFolder();
