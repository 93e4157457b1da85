#pragma once

#include "App/Channels/VekChannelsDownloadPathMap.h"
#include "App/Channels/VekChannelsUpdateInfo.h"
#include "Download/api/TvDownloadRecords.h"

#include <QMutex>
#include <QObject>
#include <QStringList>

// Fetches the offered channel packages through the download service into
// the staging folder; when none is pending any more, hands the packages
// that arrived to the installer. Lives on the channel manager's worker
// thread; the download callbacks come on the service's thread.
class VekChannelDownload : public QObject
{
    Q_OBJECT
public:
    static VekChannelDownload *instance();

    // Stops every pending download (partial files stay for a later resume).
    void stopDownloads();
    // The staged package of an item: staging/name/name + version + ".zip".
    static QString packagePath(const VekChannelUpdateItem &item);

    static void onDownloadStatus(const DOWNLOAD_SOFTWARE_INFO &info);

public slots:
    void startDownloadSlot(VekChannelsUpdateInfo infos);

signals:
    void downloadFinished(VekChannelsDownloadPathMap channelPathList);

private:
    VekChannelDownload() = default;
    Q_DISABLE_COPY(VekChannelDownload)
    void startDownloads();
    void handleStatus(const DOWNLOAD_SOFTWARE_INFO &info);
    int channelIdForUrl(const QString &url) const;

    VekChannelsUpdateInfo m_info;
    // Guarded by m_lock, which is never held while a signal is emitted.
    mutable QMutex m_lock;
    VekChannelsDownloadPathMap m_pathMap;
    QStringList m_pending;
    bool m_starting = false;
};
