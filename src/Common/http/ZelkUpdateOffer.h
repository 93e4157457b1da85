#pragma once

#include <QString>

// What the update service offers about one program: the reply of
// "api/client/updateFile/info/<n>", read by one set of rules wherever a
// program asks (the main program's checks, the updater's).
struct ZelkUpdateOffer
{
    QString fileVersion;
    QString fileDescription;
    QString fileName;   // its last dot-separated part is the package's extension
    QString fileMD5;    // empty when the reply has none
    QString id;
    qint64 fileSize = 0;
    int updateType = 0;
    // Newer than the installed version the reply was read against.
    bool newer = false;
    // The service base followed by the reply's "downloadUrl"; only when newer.
    QString packageUrl;
};

// The shapes the offered version and the package's extension must have:
// 2 to 4 dotted decimal parts; 1 to 32 letters, digits, "_" or "-". Package
// names are built from them, so they also tell a package file from any other.
bool isOfferedVersionText(const QString &version);
bool isPackageExtension(const QString &extension);

// The one rule of "is offered newer than installed": compareVersion's 1, so
// versions with another number of parts are never newer.
bool isNewerVersion(const QString &offered, const QString &installed);

// Reads a reply; false, and offer untouched, unless it is complete and
// well-formed: "success" the boolean true, every member of "rightBackJson"
// present with its type and shape ("fileMD5" may be missing), and, for an
// offer newer than installedVersion, a "downloadUrl" path that stays on the
// scheme, host and port of base.
bool readUpdateOffer(const QString &replyText, const QString &installedVersion, const QString &base,
                     ZelkUpdateOffer *offer);
