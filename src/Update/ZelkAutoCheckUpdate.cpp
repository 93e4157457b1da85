#include "Update/ZelkAutoCheckUpdate.h"

#include "Base/ZelkProcessMessages.h"
#include "Common/bus/VekMessageCenter.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Update/ZelkUpdateCheckerThread.h"
#include "Update/ZelkUpdateDownloader.h"
#include "Update/ZelkUpdateInstaller.h"
#include "Update/ZelkUpdateInstallSteps.h"
#include "Update/ZelkUpdatePackageCheck.h"
#include "Update/ZelkUpdateUtils.h"

#include <QDebug>
#include <QRunnable>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>

namespace {

const QString FuncName = QStringLiteral("检测升级");
constexpr int DefaultCheckTimeoutMs = 6000;
constexpr int DefaultStallTimeoutMs = 5 * 60 * 1000;
const QString StallTimeoutKey = QStringLiteral("Update/SilentStallMs");
const QString CheckTimeoutKey = QStringLiteral("Update/CheckTimeoutMs");

// The speed watchdog acts once per process.
bool speedWatchArmed = true;
int slowReports = 0;

} // namespace

ZelkAutoCheckUpdate::ZelkAutoCheckUpdate(QObject *parent)
    : QObject(parent)
{
    VekMessageCenter::sendMessage(ZelkBusMessages::UpdaterStarted, QString());
    m_checkTimer = new QTimer;
    m_checkTimer->setSingleShot(true);
    m_checkTimer->setInterval(checkTimeoutMs());
    connect(m_checkTimer, &QTimer::timeout, this, &ZelkAutoCheckUpdate::handleTimeOut);
    m_checker = new ZelkUpdateCheckerThread(0, nullptr);
    connect(m_checker, &QThread::finished, this, &ZelkAutoCheckUpdate::checkUpdateOver);
    m_lifeTimer = new QTimer(this);
    m_lifeTimer->setInterval(1000);
    connect(m_lifeTimer, &QTimer::timeout, this, &ZelkAutoCheckUpdate::handleLiveTimeOut);
    m_lifeTimer->start();
    m_stallTimer = new QTimer(this);
    m_stallTimer->setSingleShot(true);
    m_stallTimer->setInterval(stallTimeoutMs());
    connect(m_stallTimer, &QTimer::timeout, this, &ZelkAutoCheckUpdate::downloadStalled);
    m_steps = new ZelkUpdateInstallSteps(this);
}

ZelkAutoCheckUpdate::~ZelkAutoCheckUpdate()
{
    VekMessageCenter::sendMessage(ZelkBusMessages::UpdaterEnded, QString());
    disconnect(m_checkTimer, &QTimer::timeout, this, &ZelkAutoCheckUpdate::handleTimeOut);
    m_checkTimer->stop();
    // Cancelled and awaited, never terminated: the query ends within its
    // own bounded waits.
    disconnect(m_checker, &QThread::finished, this, &ZelkAutoCheckUpdate::checkUpdateOver);
    m_checker->cancelCheckSlot();
    m_checker->wait();
    delete m_checker;
    delete m_checkTimer;
    if (m_downloading) {
        // Kept for a later run to resume.
        ZelkUpdateDownloader::instance()->pause();
    }
    // A start still asking for the size reports to nobody, and ends before
    // the process takes down what it uses.
    ZelkUpdateDownloader::instance()->disconnect(this);
    m_startPool.waitForDone();
}

int ZelkAutoCheckUpdate::checkTimeoutMs()
{
    return configIniNumber(CheckTimeoutKey, DefaultCheckTimeoutMs);
}

int ZelkAutoCheckUpdate::stallTimeoutMs()
{
    return configIniNumber(StallTimeoutKey, DefaultStallTimeoutMs);
}

void ZelkAutoCheckUpdate::endJob(int code)
{
    if (m_jobEnded)
        return;
    m_jobEnded = true;
    m_exitCode = code;
    m_stallTimer->stop();
    m_checkTimer->stop();
    qDebug("unattended job ends with %d", code);
    emit jobFinished(code);
}

void ZelkAutoCheckUpdate::writeAnswer(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
    emit answered(text);
}

void ZelkAutoCheckUpdate::reportForceInstallState()
{
    const bool pending = ZelkUpdateInstaller::instance()->hasPendingForcedUpdate();
    writeAnswer(pending ? QStringLiteral("HasForceInstall") : QStringLiteral("HasntForceInstall"));
}

// --- silent update ---------------------------------------------------------

void ZelkAutoCheckUpdate::startSilentUpdate()
{
    connect(ZelkUpdateInstaller::instance(), &ZelkUpdateInstaller::startInstall, this,
            &ZelkAutoCheckUpdate::startInstallVek, Qt::UniqueConnection);
    m_checker->startCheck();
    m_checkTimer->start();
}

void ZelkAutoCheckUpdate::handleTimeOut()
{
    m_checkTimer->stop();
    VekUserDataLogUtils::uploadAutoTraceInfo(FuncName, QStringLiteral("超时"));
    m_checker->cancelCheckSlot();
}

void ZelkAutoCheckUpdate::checkUpdateOver()
{
    m_checkTimer->stop();
    if (m_jobEnded)
        return;
    if (m_checker->errorOccurred()) {
        qWarning() << "update check failed:" << m_checker->errorText();
        endJob(1);
        return;
    }
    m_versionInfo = m_checker->versionInfo();
    if (!m_versionInfo.hasNewVersion || m_versionInfo.updateType == 3) {
        qDebug() << "nothing to download; new version:" << m_versionInfo.hasNewVersion << "type"
                 << m_versionInfo.updateType;
        endJob(0);
        return;
    }
    ZelkUpdateDownloader *downloader = ZelkUpdateDownloader::instance();
    connect(downloader, &ZelkUpdateDownloader::downloadFailed, this, &ZelkAutoCheckUpdate::downloadVekFailed,
            Qt::UniqueConnection);
    connect(downloader, &ZelkUpdateDownloader::downloadFinished, this, &ZelkAutoCheckUpdate::downloadFinished,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(downloader, &ZelkUpdateDownloader::loadProcess, this, &ZelkAutoCheckUpdate::handleDownloadSpeed,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    downloader->setVersionInfo(m_versionInfo);
    m_downloading = true;
    m_lastPercentage = -1;
    m_stallTimer->start();
    startDownload();
}

void ZelkAutoCheckUpdate::startDownload()
{
    // The start asks the server for the size on the calling thread and may
    // wait long for a server that does not answer; off this thread the
    // heartbeats and the deadline go on meanwhile. A failure to start comes
    // back queued.
    m_startPool.start(QRunnable::create([] { ZelkUpdateDownloader::instance()->download(); }));
}

void ZelkAutoCheckUpdate::downloadVekFailed()
{
    m_downloading = false;
    endJob(1);
}

void ZelkAutoCheckUpdate::downloadStalled()
{
    if (m_jobEnded || !m_downloading)
        return;
    qWarning("the package download made no progress for %d ms; paused", m_stallTimer->interval());
    VekUserDataLogUtils::uploadAutoTraceInfo(FuncName, QStringLiteral("下载超时"), m_versionInfo.downloadUrl);
    // Paused, not cancelled: the partial files stay for the next run.
    ZelkUpdateDownloader::instance()->pause();
    m_downloading = false;
    endJob(1);
}

void ZelkAutoCheckUpdate::handleDownloadSpeed(int nSpeed, int nPercentage)
{
    if (m_jobEnded || !m_downloading)
        return;
    if (nSpeed > 0 || nPercentage != m_lastPercentage) {
        m_lastPercentage = nPercentage;
        // All bytes are in: what follows (the package check) is local.
        if (nPercentage >= 100)
            m_stallTimer->stop();
        else
            m_stallTimer->start();
    }
    if (!speedWatchArmed)
        return;
    if (nSpeed >= 100) {
        slowReports = 0;
        return;
    }
    if (++slowReports < 10)
        return;
    // Ten slow reports in a row: once per process the package is fetched
    // again from the start over one connection.
    speedWatchArmed = false;
    slowReports = 0;
    qDebug("download slower than 100 KiB/s for ten reports; restarting it over one connection");
    ZelkUpdateDownloader *downloader = ZelkUpdateDownloader::instance();
    downloader->pause();
    downloader->setSingleMode(true);
    m_lastPercentage = -1;
    startDownload();
}

void ZelkAutoCheckUpdate::downloadFinished(const QString &downloadPath)
{
    if (m_jobEnded)
        return;
    m_downloading = false;
    m_stallTimer->stop();
    ZelkUpdateInstaller *installer = ZelkUpdateInstaller::instance();
    connect(installer, &ZelkUpdateInstaller::installed, this, &ZelkAutoCheckUpdate::installOver, Qt::UniqueConnection);
    connect(installer, &ZelkUpdateInstaller::installFailed, this, &ZelkAutoCheckUpdate::installFailed,
            Qt::UniqueConnection);
    installer->setVersionInfo(m_versionInfo);
    installer->setInstallerPath(downloadPath);
    installer->install();
}

void ZelkAutoCheckUpdate::installOver()
{
    endJob(0);
}

void ZelkAutoCheckUpdate::installFailed()
{
    endJob(1);
}

void ZelkAutoCheckUpdate::startInstallVek(bool silent, const QString &downloadPath)
{
    if (m_jobEnded)
        return;
    // Checked again right before it runs, as the window does: the file may
    // have changed since the download, or come from "UpdateFile".
    const ZelkNewVersionInfo *reply = m_versionInfo.hasNewVersion ? &m_versionInfo : nullptr;
    if (m_steps->installerRunning()) {
        qWarning("an installer still runs; not starting another");
        return;
    }
    const QString arguments = silent ? QStringLiteral("/VERYSILENT -progress -update -norun")
                                     : QStringLiteral("-progress -update");
    if (!m_steps->startInstaller(downloadPath, reply, arguments))
        endJob(1);
}

// --- forced install --------------------------------------------------------

void ZelkAutoCheckUpdate::startForceInstall()
{
    ZelkUpdateInstaller *installer = ZelkUpdateInstaller::instance();
    connect(installer, &ZelkUpdateInstaller::installed, this, &ZelkAutoCheckUpdate::installOver, Qt::UniqueConnection);
    connect(installer, &ZelkUpdateInstaller::installFailed, this, &ZelkAutoCheckUpdate::installFailed,
            Qt::UniqueConnection);
    connect(installer, &ZelkUpdateInstaller::startInstall, this, &ZelkAutoCheckUpdate::startForceInstallVek,
            Qt::UniqueConnection);
    connect(installer, &ZelkUpdateInstaller::cancelInstall, this, &ZelkAutoCheckUpdate::cancelForceInstallVek,
            Qt::UniqueConnection);
    installer->forceInstall();
}

void ZelkAutoCheckUpdate::startForceInstallVek(bool silent, const QString &downloadPath)
{
    writeAnswer(QStringLiteral("ForceUpdate"));
    startInstallVek(silent, downloadPath);
}

void ZelkAutoCheckUpdate::cancelForceInstallVek()
{
    writeAnswer(QStringLiteral("ForceUpdate"));
    endJob(0);
}

void ZelkAutoCheckUpdate::handleLiveTimeOut()
{
    VekMessageCenter::sendMessage(ZelkBusMessages::UpdaterProgress, QString());
}
