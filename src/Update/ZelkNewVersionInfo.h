#pragma once

#include <QMetaType>
#include <QString>

// What the update check found; copied by value, also through queued
// signals (registered as "ZelkNewVersionInfo").
struct ZelkNewVersionInfo
{
    bool hasNewVersion = false;
    QString fileVersion;
    QString fileDescription;
    QString downloadUrl; // service base + the reply's path; only with a new version
    QString fileMD5;
    QString id;
    QString fileName;    // its last dot-separated part is the package's extension
    QString fileSize;    // decimal bytes
    qint32 updateType = 2; // 1 forced, 3 no automatic download, else ordinary
    qint32 replyReceived = 0;
};

Q_DECLARE_METATYPE(ZelkNewVersionInfo)
