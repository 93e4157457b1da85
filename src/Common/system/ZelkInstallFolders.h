#pragma once

#include <QString>

// The folders of an installation, seen from the application folder
// (<prefix>/Core/Bin, where <prefix> is the product folder the registry
// value "Path" names). The relative folders of the stored data keep their
// meaning: "three levels up" is the prefix's parent, the installation root,
// and "../../Channels" is <prefix>/Channels. Every path is absolute and
// cleaned, without a trailing "/".
namespace ZelkInstallFolders {

// PlatformPaths::applicationDir().
QString applicationDir();
// The application folder's parent taken three times.
QString installationRoot();
QString installationRoot(const QString &applicationDir);
// applicationDir + "/../../Channels".
QString channelsDir();
QString channelsDir(const QString &applicationDir);
// The folder of one channel package: channelsDir + "/" + baseName. Empty
// when baseName is not one plain folder name (no separator, not "." or
// "..", not empty), so a name from outside cannot leave Channels.
QString channelDir(const QString &applicationDir, const QString &baseName);

// The folder a channel package of that version is installed in: the
// installation root + "/" + path + "/" + version. path comes from the
// channel list: "\" and "/" both split it, one leading separator is
// allowed, and its parts must be plain names (no empty, ".", ".." or drive
// parts). version holds only letters, digits, ".", "-" and "_" and is not
// "." or "..". Empty when either is refused or the result would not lie
// below channelsDir.
QString channelVersionDir(const QString &applicationDir, const QString &path, const QString &version);

// True when path lies at or below base and none of its existing parts
// below base is a symbolic link (base itself may be one).
bool noLinkBelow(const QString &base, const QString &path);

// A file name from outside is one plain name: no "/" or "\", not "." or
// "..", no NUL, not empty.
bool isPlainFileName(const QString &name);

} // namespace ZelkInstallFolders
