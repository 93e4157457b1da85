#pragma once

#include "Common/http/ZelkUpdateOffer.h"
#include "Update/ZelkNewVersionInfo.h"

#include <QByteArray>
#include <QString>

// The update service's reply and where it lives; no network here.

// "cloudWebsiteUpdate" of <Path>/Core/Bin/config.ini (Path from the
// registry), trimmed; the built-in default when the key is missing; empty
// without "Path". The file of the first call is kept for the process.
QString updateServerBase();
// The core folder of the installation, <Path>/Core; empty without "Path".
QString installedCoreFolder();
// The file-version text of the file's version block; empty without one.
QString getFileVersion(const QString &path);

// The body as text: UTF-8 when the Content-Type names charset=utf-8 (any
// case), else GBK.
QString decodeReplyBody(const QByteArray &body, const QByteArray &contentType);

// Fills info from a reply of the update service as readUpdateOffer reads
// it against currentVersion; true when info was filled. A newer version
// sets hasNewVersion and downloadUrl (base + the reply's path).
bool parseUpdateReplyText(const QString &replyText, const QString &currentVersion, const QString &base,
                          ZelkNewVersionInfo *info);
