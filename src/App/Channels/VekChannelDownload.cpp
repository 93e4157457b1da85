/*
 * Downloads the packages of one update offer and reports the set once, when none is outstanding.
 * startDownloadSlot keeps the offer and startDownloads lists each acceptable address in m_pending
 * before starting it; handleStatus takes the address off again when its end is reported. m_pathMap
 * gathers channel id to target path for the packages started, and failed ones are taken out.
 * Whichever of the two methods finds the pending list empty emits downloadFinished, with
 * m_starting keeping handleStatus from doing so while the list is still being built.
 */
#include "App/Channels/VekChannelDownload.h"

#include "Common/http/ZelkDownloadManager.h"
#include "Common/system/ZelkInstallFolders.h"
#include "App/Channels/VekChannelServiceUrl.h"
#include "App/Channels/VekChannelUpdate.h"

#include <QDebug>
#include <QDir>
#include <QFile>

VekChannelDownload *VekChannelDownload::instance()
{
    static VekChannelDownload download;
    return &download;
}

// The item's name goes into the path unchecked, both as folder and as file name, so startDownloads
// tests it with isPlainFileName before calling this.
QString VekChannelDownload::packagePath(const VekChannelUpdateItem &item)
{
    return VekChannelUpdate::stagingDir() + QLatin1Char('/') + item.name + QLatin1Char('/') + item.name + item.version
           + QStringLiteral(".zip");
}

void VekChannelDownload::startDownloadSlot(VekChannelsUpdateInfo infos)
{
    m_info = infos;
    startDownloads();
}

void VekChannelDownload::startDownloads()
{
    {
        QMutexLocker locker(&m_lock);
        m_pending.clear();
        m_pathMap.clear();
        // Without this flag, a first package that ended before the second was listed would leave
        // m_pending empty and make handleStatus report a complete set too early.
        m_starting = true;
    }
    int tried = 0;
    int started = 0;
    if (m_info.canUpdate) {
        const QString applicationDir = ZelkInstallFolders::applicationDir();
        const qint64 ceiling = ZelkDownloadManager::packageCeiling();
        for (const VekChannelUpdateItem &item : qAsConst(m_info.channels)) {
            if (VekChannelUpdate::instance()->isCancelled())
                break;
            if (!VekChannelServiceUrl::isAccepted(item.url)) {
                qWarning().noquote() << "channel download: refused address for channel" << item.cId << item.url;
                continue;
            }
            // Name, path and version come from the offer and become parts of file paths; an item
            // that the installer would refuse for them is not downloaded at all.
            if (!ZelkInstallFolders::isPlainFileName(item.name)
                || ZelkInstallFolders::channelVersionDir(applicationDir, item.path, item.version).isEmpty()) {
                qWarning().noquote() << "channel download: channel" << item.cId << "skipped: unusable name" << item.name
                                     << "path" << item.path << "or version" << item.version;
                continue;
            }
            const QString target = packagePath(item);
            QDir().mkpath(QFileInfo(target).absolutePath());
            {
                // Listed before the start: the callback may come at once.
                QMutexLocker locker(&m_lock);
                m_pending.append(item.url);
            }
            // Counts only items that passed the checks above, so a refused address or name does
            // not add to it.
            ++tried;
            // The reply announces no size: the ceiling of the settings holds.
            if (ZelkDownloadManager::start(target, item.url, &VekChannelDownload::onDownloadStatus, 0, item.md5, true,
                                           ceiling)) {
                ++started;
                QMutexLocker locker(&m_lock);
                // Even if the package has already arrived by now, the entry is not too late:
                // m_starting holds the report back until the loop has ended.
                m_pathMap.insert(item.cId, target);
            } else {
                qWarning().noquote() << "channel download: the package of channel" << item.cId << "cannot be fetched from"
                                     << item.url;
                QMutexLocker locker(&m_lock);
                m_pending.removeOne(item.url);
            }
        }
    }
    // Packages were offered and none of them could even be asked for: the
    // run ends here, so a new channel list stays staged and is asked for
    // again (with its packages) at the next run.
    const bool noneStarted = tried > 0 && started == 0;
    if (noneStarted && m_info.hasInfo)
        qWarning() << "channel download: no package could be fetched; the new channel list waits for the next run";
    VekChannelsDownloadPathMap finished;
    bool emitNow = false;
    {
        QMutexLocker locker(&m_lock);
        m_starting = false;
        // Nothing (left) to wait for: the installer still commits a new list.
        if (!noneStarted && m_pending.isEmpty() && (m_info.canUpdate || m_info.hasInfo)) {
            finished = m_pathMap;
            emitNow = true;
        }
    }
    if (emitNow)
        emit downloadFinished(finished);
}

void VekChannelDownload::onDownloadStatus(const DOWNLOAD_SOFTWARE_INFO &info)
{
    instance()->handleStatus(info);
}

// Ignores case and gives the first matching item's id, or -1 when no item has the address.
int VekChannelDownload::channelIdForUrl(const QString &url) const
{
    for (const VekChannelUpdateItem &item : m_info.channels) {
        if (item.url.compare(url, Qt::CaseInsensitive) == 0)
            return item.cId;
    }
    return -1;
}

void VekChannelDownload::handleStatus(const DOWNLOAD_SOFTWARE_INFO &info)
{
    // These are intermediate states, a matching MD5 included; each other status counts as the end
    // of the download.
    switch (info.status) {
    case DS_NONE:
    case DS_CREATED:
    case DS_DOWNLOADING:
    case DS_MD5_CHECKING:
    case DS_MD5_MATCH:
        return;
    default:
        break;
    }
    const QString url = QString::fromStdWString(info.url);
    const QString file = QString::fromStdWString(info.filePath);
    VekChannelsDownloadPathMap finished;
    bool emitNow = false;
    {
        QMutexLocker locker(&m_lock);
        // Not ours (any more): a stopped task keeps its partial files.
        if (!m_pending.removeOne(url))
            return;
        // Success needs both the finished status and 100 percent. A failure only drops its own
        // channel; the others are still handed on.
        if (info.status != DS_FINISHED || info.percent != 100) {
            qWarning().noquote() << "channel download of" << url << "failed with status" << info.status;
            // The report may name the target or its partial file.
            const int id = channelIdForUrl(url);
            QString target = m_pathMap.value(id, file);
            // A reported "a1.zip.tmp" is cut to "a1.zip", from which the three names removed below
            // are built.
            if (target.endsWith(QLatin1String(".tmp")))
                target.chop(4);
            m_pathMap.remove(id);
            for (const QString &partial : {target, target + QStringLiteral(".tmp"), target + QStringLiteral(".tmp.cfg")})
                QFile::remove(partial);
        }
        if (m_pending.isEmpty() && !m_starting) {
            finished = m_pathMap;
            emitNow = true;
        }
    }
    // Emitted after the lock is released, since a directly connected slot that called
    // stopDownloads would otherwise block on the same mutex.
    if (emitNow)
        emit downloadFinished(finished);
}

void VekChannelDownload::stopDownloads()
{
    QStringList pending;
    {
        QMutexLocker locker(&m_lock);
        // The list is copied and cleared first, then the downloads are stopped without the lock: a
        // status callback arriving during stop() can take the mutex, no longer finds its address
        // and leaves the partial files alone.
        pending = m_pending;
        m_pending.clear();
        m_pathMap.clear();
    }
    for (const QString &url : pending)
        ZelkDownloadManager::stop(url);
}
