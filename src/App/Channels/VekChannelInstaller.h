#pragma once

#include "App/Channels/VekChannelsDownloadPathMap.h"
#include "App/Channels/VekChannelsUpdateInfo.h"

#include <QObject>

#include <atomic>

// Unpacks the downloaded channel packages into their version folders,
// records the installed versions and puts the new channel list in place.
// Lives on the channel manager's worker thread.
class VekChannelInstaller : public QObject
{
    Q_OBJECT
public:
    static VekChannelInstaller *instance();

    void cancel() { m_cancelled = true; }
    void resetCancel() { m_cancelled = false; }

public slots:
    void setVersionInfoSlot(VekChannelsUpdateInfo channelsInfo);
    void startInstallSlot(VekChannelsDownloadPathMap channelPathList);

private:
    VekChannelInstaller() = default;
    Q_DISABLE_COPY(VekChannelInstaller)
    void installPackages();
    bool installPackage(const VekChannelUpdateItem &item, const QString &package);
    void commitChannelList();
    void reportInstalled(int dbid);
    // A version folder is replaced only when it carries the marker that
    // writeMarker left in it: one the installer made.
    static bool isChannelFolder(const QString &folder);
    static bool writeMarker(const QString &folder);
    static constexpr const char *MarkerName = ".zelk-channel";

    VekChannelsUpdateInfo m_info;
    VekChannelsDownloadPathMap m_pathMap;
    std::atomic<bool> m_cancelled{false};
};
