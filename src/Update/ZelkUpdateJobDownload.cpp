// The download of ZelkUpdateJob: through the process's download worker for
// the interactive job, straight through the downloader for the unattended.

#include "Update/ZelkUpdateJob.h"

#include "Common/log/VekUserDataLogUtils.h"
#include "Update/VekUpdateDownloadThread.h"
#include "Update/VekUpdateWaitThread.h"
#include "Update/ZelkUpdateDownloader.h"
#include "Update/ZelkUpdateInstaller.h"

#include <QDebug>
#include <QRunnable>
#include <QTimer>

namespace {

const QString FuncName = QStringLiteral("检测升级");
// Ten reports in a row below this speed (KiB/s) start the download over.
constexpr int InteractiveSlowBelow = 1;
constexpr int UnattendedSlowBelow = 100;
constexpr int SlowReportsToRestart = 10;

// The unattended watchdog acts once per process.
bool unattendedWatchArmed = true;
int unattendedSlowReports = 0;

} // namespace

void ZelkUpdateJob::startDownload()
{
    setState(State::PreparingDownload);
    startWait(VekUpdateWaitThread::WaitStartDownload, 3400);
}

void ZelkUpdateJob::beginUnattendedDownload()
{
    ZelkUpdateDownloader *downloader = ZelkUpdateDownloader::instance();
    connect(downloader, &ZelkUpdateDownloader::downloadFailed, this, &ZelkUpdateJob::onDownloadFailed,
            Qt::UniqueConnection);
    connect(downloader, &ZelkUpdateDownloader::downloadFinished, this, &ZelkUpdateJob::onDownloaded,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(downloader, &ZelkUpdateDownloader::loadProcess, this, &ZelkUpdateJob::onDownloadProgress,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    downloader->setVersionInfo(m_versionInfo);
    m_downloading = true;
    m_lastPercentage = -1;
    setState(State::Downloading);
    m_stallTimer->start();
    startDownloadOffThread();
}

void ZelkUpdateJob::startDownloadOffThread()
{
    // The start asks the server for the size on the calling thread and may
    // wait long for a server that does not answer; off this thread the
    // heartbeats and the deadline go on meanwhile. A failure to start comes
    // back queued.
    m_startPool.start(QRunnable::create([] { ZelkUpdateDownloader::instance()->download(); }));
}

void ZelkUpdateJob::pauseDownload()
{
    m_downloading = false;
    if (interactive())
        VekUpdateDownloadThread::instance()->pauseDownload();
    else
        ZelkUpdateDownloader::instance()->pause();
}

void ZelkUpdateJob::onDownloadProgress(int speedKiBs, int percent)
{
    if (!interactive()) {
        if (m_ended || !m_downloading)
            return;
        noteUnattendedProgress(speedKiBs, percent);
    }
    if (restartSlowDownload(speedKiBs))
        return;
    emit downloadProgress(speedKiBs, percent);
}

void ZelkUpdateJob::noteUnattendedProgress(int speedKiBs, int percent)
{
    if (speedKiBs <= 0 && percent == m_lastPercentage)
        return;
    m_lastPercentage = percent;
    // All bytes are in: what follows (the package check) is local.
    if (percent >= 100)
        m_stallTimer->stop();
    else
        m_stallTimer->start();
}

bool ZelkUpdateJob::restartSlowDownload(int speedKiBs)
{
    bool &armed = interactive() ? m_slowWatchArmed : unattendedWatchArmed;
    int &slowReports = interactive() ? m_slowReports : unattendedSlowReports;
    if (!armed)
        return false;
    if (speedKiBs >= (interactive() ? InteractiveSlowBelow : UnattendedSlowBelow)) {
        slowReports = 0;
        return false;
    }
    if (++slowReports < SlowReportsToRestart)
        return false;
    // Once from the beginning over one connection.
    armed = false;
    slowReports = 0;
    if (interactive()) {
        VekUpdateDownloadThread::instance()->restartInSingleMode();
        return true;
    }
    qDebug("download slower than 100 KiB/s for ten reports; restarting it over one connection");
    ZelkUpdateDownloader *downloader = ZelkUpdateDownloader::instance();
    downloader->pause();
    downloader->setSingleMode(true);
    m_lastPercentage = -1;
    startDownloadOffThread();
    return true;
}

void ZelkUpdateJob::onDownloadStalled()
{
    if (m_ended || !m_downloading)
        return;
    qWarning("the package download made no progress for %d ms; paused", m_stallTimer->interval());
    VekUserDataLogUtils::uploadAutoTraceInfo(FuncName, QStringLiteral("下载超时"), m_versionInfo.downloadUrl);
    // Paused, not cancelled: the partial files stay for the next run.
    pauseDownload();
    setState(State::DownloadFailed);
    endWith(1);
}

void ZelkUpdateJob::onDownloadFailed()
{
    if (interactive()) {
        qDebug("down load file error");
        setState(State::DownloadFailed);
        return;
    }
    m_downloading = false;
    if (m_ended)
        return;
    setState(State::DownloadFailed);
    endWith(1);
}

void ZelkUpdateJob::onDownloaded(const QString &packagePath)
{
    if (interactive()) {
        m_packagePath = packagePath;
        setState(State::Downloaded);
        startWait(VekUpdateWaitThread::WaitStartInstall, 600);
        return;
    }
    if (m_ended)
        return;
    m_downloading = false;
    m_stallTimer->stop();
    setState(State::Downloaded);
    followInstaller();
    ZelkUpdateInstaller *installer = ZelkUpdateInstaller::instance();
    installer->setVersionInfo(m_versionInfo);
    installer->setInstallerPath(packagePath);
    // A forced update is only stored (installed() follows), any other starts
    // the installer through startInstall.
    installer->install();
}
