#pragma once

#include "App/Channels/VekChannelUpdateItem.h"

#include <QList>
#include <QMetaType>
#include <QString>

// What one check of the channel service found; passed by value through
// queued connections (registered as "VekChannelsUpdateInfo").
struct VekChannelsUpdateInfo
{
    bool hasInfo = false;   // a new channel list was announced and fetched
    int dbid = 0;           // of the new list, reported once it is in place
    QString channelIniPath; // the fetched list in the staging folder
    QString updatedAt;      // stamp of the new list
    bool canUpdate = false; // the service offered newer packages
    QList<VekChannelUpdateItem> channels;
};

Q_DECLARE_METATYPE(VekChannelsUpdateInfo)
