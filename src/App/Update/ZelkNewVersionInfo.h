#pragma once

#include <QMetaType>
#include <QString>

// What the update service said about the main program; copied by value,
// also through queued signals (registered as "ZelkNewVersionInfo").
struct ZelkNewVersionInfo
{
    bool hasNewVersion = false;
    QString fileVersion;
    QString fileDescription;
    QString downloadUrl; // not set by the main program's checks
    QString fileMD5;
    QString id;
    QString fileName; // not set by the main program's checks
    QString fileSize; // not set by the main program's checks (decimal text)
    int updateType = 0;
};

Q_DECLARE_METATYPE(ZelkNewVersionInfo)
