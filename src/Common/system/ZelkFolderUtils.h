#pragma once

#include <QString>

// Per-user folders and skin paths. The roaming application-data folder of
// the Windows programs is the XDG data folder ($XDG_DATA_HOME). Folders are
// created when missing; the path is returned even when that failed.

// <data>/Zelk/ (trailing "/").
QString appDataDir();
// appDataDir() + "skins/4/".
QString skinCacheDir();
// <data>/Velmarch/SSO/loguserinfo (no trailing "/").
QString ssoLogUserInfoDir();
// <program folder>/Skin/Common/DeskSkin/ (not created).
QString deskSkinDir();
// The current skin's file ("Path"/"Name" of the Skin key) when it exists,
// else the built-in background in the program's Resources folder.
QString currentDeskSkinPath();

// The sub-folder of folder with the highest version name, + "/" + suffix;
// "0.0.0.0" when folder does not exist, "/" + suffix when it has no
// sub-folders. Names are compared with compareVersion, so a name with another
// number of parts than the best so far replaces it.
QString latestVersionSubdir(const QString &folder, const QString &suffix);
