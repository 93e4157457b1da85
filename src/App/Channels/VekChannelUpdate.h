#pragma once

#include "App/Channels/VekChannelsUpdateInfo.h"

#include <QHash>
#include <QObject>

#include <atomic>

// Asks the channel service (the "companionWebsite" setting) whether a new
// channel list and newer channel packages exist; fetches the new list into
// the staging folder. Lives on the channel manager's worker thread.
class VekChannelUpdate : public QObject
{
    Q_OBJECT
public:
    static VekChannelUpdate *instance();

    // Where staged lists and packages go: appDataDir() + "channel".
    static QString stagingDir();
    // A channel's installed version: "Version" under the Channels key named
    // name; "0.0.0.0" when missing or empty.
    static QString installedVersion(const QString &name);

    bool isCancelled() const { return m_cancelled; }

    // The channel service's answer to "channel/info".
    struct InfoReply
    {
        bool hasInfo = false; // a new list is offered
        QString url;          // where it lies
        QString updatedAt;
        int dbid = 0;
    };
    static InfoReply parseInfoReply(const QString &reply);
    // The answer to "check_for_upgrade" into info: canUpdate and the offered
    // channels, named from channelMap (number -> name + "," + path).
    static void parseUpgradeReply(const QString &reply, const QHash<int, QString> &channelMap,
                                  VekChannelsUpdateInfo *info);

public slots:
    void startCheckSlot();
    void cancelCheckSlot();
    // Clears the cancel flag for a new run.
    void resetCancel() { m_cancelled = false; }

signals:
    void checkUpdateOver(VekChannelsUpdateInfo channelsInfo);

private:
    VekChannelUpdate() = default;
    Q_DISABLE_COPY(VekChannelUpdate)
    void runCheck();
    void requestChannelInfo(const QString &version, int tag);
    void requestUpgradeCheck(const QString &version, int tag);

    VekChannelsUpdateInfo m_info;
    QString m_infoReply;
    QString m_upgradeReply;
    QHash<int, QString> m_channelMap; // channel number -> name + "," + path
    std::atomic<bool> m_cancelled{false};
};
