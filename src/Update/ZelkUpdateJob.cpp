#include "Update/ZelkUpdateJob.h"

#include "Base/ZelkConstants.h"
#include "Base/ZelkProcessMessages.h"
#include "Common/bus/VekMessageCenter.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Platform/PlatformRegistry.h"
#include "Update/VekUpdateDownloadThread.h"
#include "Update/VekUpdateWaitThread.h"
#include "Update/ZelkUpdateCheckerThread.h"
#include "Update/ZelkUpdateDownloader.h"
#include "Update/ZelkUpdateInstallProgressThread.h"
#include "Update/ZelkUpdateInstaller.h"
#include "Update/ZelkUpdateInstallSteps.h"

#include <QDebug>
#include <QTimer>

namespace {

const QString FuncName = QStringLiteral("检测升级");
constexpr int InteractiveCheckTimeoutMs = 6000;
constexpr int DefaultCheckTimeoutMs = 6000;
constexpr int DefaultStallTimeoutMs = 5 * 60 * 1000;
// How long the end waits for the download to pause: the library waits for
// its transfer threads.
constexpr int DownloadPauseWaitMs = 10000;
} // namespace

ZelkUpdateJob::ZelkUpdateJob(Kind kind, QObject *parent)
    : QObject(parent)
    , m_kind(kind)
{
    VekMessageCenter::sendMessage(ZelkBusMessages::UpdaterStarted, QString());
    m_lifeTimer = new QTimer(this);
    m_lifeTimer->setInterval(1000);
    connect(m_lifeTimer, &QTimer::timeout, this,
            [] { VekMessageCenter::sendMessage(ZelkBusMessages::UpdaterProgress, QString()); });
    m_lifeTimer->start();

    m_checkTimer = new QTimer(this);
    m_checkTimer->setSingleShot(true);
    m_checkTimer->setInterval(interactive() ? InteractiveCheckTimeoutMs : checkTimeoutMs());
    connect(m_checkTimer, &QTimer::timeout, this, &ZelkUpdateJob::onCheckTimeOut);
    m_checker = new ZelkUpdateCheckerThread(interactive() ? VekUpdateWaitThread::pauseMs(3000) : 0, nullptr);
    connect(m_checker, &QThread::finished, this, &ZelkUpdateJob::onCheckFinished);
    m_steps = new ZelkUpdateInstallSteps(this);

    if (!interactive()) {
        m_stallTimer = new QTimer(this);
        m_stallTimer->setSingleShot(true);
        m_stallTimer->setInterval(stallTimeoutMs());
        connect(m_stallTimer, &QTimer::timeout, this, &ZelkUpdateJob::onDownloadStalled);
        return;
    }

    // The window's time-out covers the query, not the minimum wait after it.
    connect(m_checker, &ZelkUpdateCheckerThread::waitingMovie, m_checkTimer, &QTimer::stop);
    VekUpdateDownloadThread *download = VekUpdateDownloadThread::instance();
    connect(download, &VekUpdateDownloadThread::loadProcess, this, [this](int speed, int percent) {
        if (m_downloading)
            onDownloadProgress(speed, percent);
    });
    connect(download, &VekUpdateDownloadThread::downLoadOver, this, [this](const QString &path) {
        if (!m_downloading)
            return;
        m_downloading = false;
        onDownloaded(path);
    });
    connect(download, &VekUpdateDownloadThread::netWorkError, this, [this] {
        if (!m_downloading)
            return;
        m_downloading = false;
        onDownloadFailed();
    });
    connect(VekUpdateWaitThread::instance(), &VekUpdateWaitThread::waitTimerOut, this, [this](int type) {
        if (type != m_pendingWait)
            return;
        m_pendingWait = NoWait;
        continueAfterPause(type);
    });

    m_installProgress = new ZelkUpdateInstallProgressThread(this);
    connect(m_installProgress, &ZelkUpdateInstallProgressThread::installProgress, this, &ZelkUpdateJob::installProgress);
    // The installer object is the process's: its word counts only while
    // this job installs.
    connect(m_installProgress, &ZelkUpdateInstallProgressThread::installed, this, [this] {
        if (m_state == State::Installing)
            onInstalled();
    });
    // A poller told to stop by a failed run ends within one pause; the
    // retry's poller starts once it has.
    connect(m_installProgress, &QThread::finished, this, [this] {
        if (m_startPollerWhenStopped) {
            m_startPollerWhenStopped = false;
            startInstallPoller();
        }
    });
    connect(ZelkUpdateInstaller::instance(), &ZelkUpdateInstaller::startInstall, this,
            [this](bool silent, const QString &path) {
                if (m_state == State::Installing)
                    startInstallVek(silent, path);
            });

    ZelkUpdateInstallSteps::Periods periods;
    periods.settleMs = VekUpdateWaitThread::pauseMs(periods.settleMs);
    m_steps->setPeriods(periods);
    connect(m_steps, &ZelkUpdateInstallSteps::mainProgramEnded, this, &ZelkUpdateJob::onMainProgramEnded);
    connect(m_steps, &ZelkUpdateInstallSteps::installerFinished, this, &ZelkUpdateJob::onInstallerFinished);
    connect(m_steps, &ZelkUpdateInstallSteps::restartDone, this, [this] {
        if (m_leaveRequested)
            leave();
    });
}

ZelkUpdateJob::~ZelkUpdateJob()
{
    VekMessageCenter::sendMessage(ZelkBusMessages::UpdaterEnded, QString());
    m_checkTimer->stop();
    // Cancelled and awaited, never terminated: the query ends within its
    // own bounded waits.
    disconnect(m_checker, &QThread::finished, this, &ZelkUpdateJob::onCheckFinished);
    m_checker->cancelCheckSlot();
    m_checker->wait();
    delete m_checker;
    // The partial package stays for a later resume; the pause is done
    // before the process goes on to its end.
    if (interactive()) {
        m_downloading = false;
        VekUpdateDownloadThread *download = VekUpdateDownloadThread::instance();
        download->pauseDownload();
        if (!download->wait(DownloadPauseWaitMs))
            qWarning("the download did not pause within %d ms", DownloadPauseWaitMs);
        m_installProgress->setStopRequested(true);
        m_installProgress->wait();
        return;
    }
    if (m_downloading)
        ZelkUpdateDownloader::instance()->pause();
    // A start still asking for the size reports to nobody, and ends before
    // the process takes down what it uses.
    ZelkUpdateDownloader::instance()->disconnect(this);
    m_startPool.waitForDone();
}

int ZelkUpdateJob::checkTimeoutMs()
{
    return configIniNumber(QStringLiteral("Update/CheckTimeoutMs"), DefaultCheckTimeoutMs);
}

int ZelkUpdateJob::stallTimeoutMs()
{
    return configIniNumber(QStringLiteral("Update/SilentStallMs"), DefaultStallTimeoutMs);
}

QString ZelkUpdateJob::productFolder()
{
    return PlatformRegistry::value(ZelkRegKeys::Root, QStringLiteral("Path")).toString();
}

void ZelkUpdateJob::setState(State state)
{
    m_state = state;
    emit stateChanged(state);
}

void ZelkUpdateJob::startWait(int type, int designedMs)
{
    m_pendingWait = type;
    VekUpdateWaitThread::start(type, VekUpdateWaitThread::pauseMs(designedMs));
}

void ZelkUpdateJob::continueAfterPause(int waitType)
{
    // Once the end is asked for no step follows.
    if (m_leaveRequested)
        return;
    switch (waitType) {
    case VekUpdateWaitThread::WaitStartDownload:
        setState(State::Downloading);
        m_downloading = true;
        VekUpdateDownloadThread::instance()->startDownload();
        break;
    case VekUpdateWaitThread::WaitStartInstall:
        m_cancellable = false;
        m_versionInfo.updateType = 2;
        setState(State::Installing);
        // A start while the poller of a failed run still runs would do
        // nothing: it starts once that one has ended.
        if (m_installProgress->isRunning())
            m_startPollerWhenStopped = true;
        else
            startInstallPoller();
        break;
    case VekUpdateWaitThread::WaitFinish:
        m_cancellable = true;
        setState(State::Finished);
        close();
        break;
    default:
        break;
    }
}

// --- check -----------------------------------------------------------------

void ZelkUpdateJob::start()
{
    if (!interactive())
        connect(ZelkUpdateInstaller::instance(), &ZelkUpdateInstaller::startInstall, this,
                &ZelkUpdateJob::startInstallVek, Qt::UniqueConnection);
    startCheck();
}

void ZelkUpdateJob::startCheck()
{
    setState(State::Checking);
    m_checker->startCheck();
    m_checkTimer->start();
}

void ZelkUpdateJob::onCheckTimeOut()
{
    VekUserDataLogUtils::uploadAutoTraceInfo(FuncName, QStringLiteral("超时"));
    m_checker->cancelCheckSlot();
}

void ZelkUpdateJob::onCheckFinished()
{
    m_checkTimer->stop();
    // A retry asked while a cancelled check was still on its way out.
    if (m_recheckWhenStopped) {
        m_recheckWhenStopped = false;
        startCheck();
        return;
    }
    if (m_ended)
        return;
    if (m_checker->errorOccurred()) {
        if (interactive()) {
            qDebug("download error");
            setState(State::CheckFailed);
            return;
        }
        qWarning() << "update check failed:" << m_checker->errorText();
        setState(State::CheckFailed);
        endWith(1);
        return;
    }
    m_versionInfo = m_checker->versionInfo();
    if (!m_versionInfo.hasNewVersion) {
        setState(State::UpToDate);
        if (!interactive()) {
            qDebug() << "nothing to download; new version: false type" << m_versionInfo.updateType;
            endWith(0);
        }
        return;
    }
    if (interactive()) {
        VekUpdateDownloadThread::setVersionInfo(m_versionInfo);
        setState(State::NewVersion);
        return;
    }
    setState(State::NewVersion);
    if (m_versionInfo.updateType == 3) {
        qDebug() << "nothing to download; new version: true type" << m_versionInfo.updateType;
        endWith(0);
        return;
    }
    beginUnattendedDownload();
}

void ZelkUpdateJob::retry()
{
    switch (m_state) {
    case State::CheckFailed:
        if (m_checker->isRunning()) {
            // Started again once the cancelled check has ended.
            m_checker->cancelCheckSlot();
            m_recheckWhenStopped = true;
            return;
        }
        startCheck();
        break;
    case State::DownloadFailed:
        continueAfterPause(VekUpdateWaitThread::WaitStartDownload);
        break;
    case State::InstallFailed:
        continueAfterPause(VekUpdateWaitThread::WaitStartInstall);
        break;
    default:
        break;
    }
}

// --- the end ---------------------------------------------------------------

void ZelkUpdateJob::endWith(int code)
{
    if (m_ended)
        return;
    m_ended = true;
    m_exitCode = code;
    if (m_stallTimer)
        m_stallTimer->stop();
    m_checkTimer->stop();
    qDebug("unattended job ends with %d", code);
    emit finished(code);
}

void ZelkUpdateJob::close()
{
    if (m_state == State::Finished)
        restartAfterInstall();
    leave();
}

void ZelkUpdateJob::leave()
{
    if (m_leaving)
        return;
    m_leaveRequested = true;
    if (m_steps->busy()) {
        // A running installer is never cut off, and the main program's end
        // or restart is seen through: the end follows.
        qDebug() << "leaving after the step" << m_steps->state();
        return;
    }
    m_leaving = true;
    VekUpdateWaitThread::stopWaiting();
    if (m_steps->endedMainProgram() && !m_steps->restarted())
        m_steps->startLoader();
    // The partial package stays for a later resume; the job ends once the
    // pause is done, or after a bounded wait for it.
    m_downloading = false;
    VekUpdateDownloadThread *download = VekUpdateDownloadThread::instance();
    connect(download, &QThread::finished, this, &ZelkUpdateJob::exitJob, Qt::UniqueConnection);
    QTimer::singleShot(DownloadPauseWaitMs, this, &ZelkUpdateJob::exitJob);
    download->pauseDownload();
}

void ZelkUpdateJob::exitJob()
{
    if (m_ended)
        return;
    m_ended = true;
    m_exitCode = 0;
    qDebug("updater window ends");
    emit finished(0);
}

bool ZelkUpdateJob::installing() const
{
    // The unattended job never takes the window's "not cancellable" mark:
    // its installer's run says it.
    return !m_cancellable || m_steps->installerRunning();
}

bool ZelkUpdateJob::answerBusyQuery()
{
    if (installing())
        return true;
    if (m_state == State::Downloading || m_state == State::DownloadFailed || m_state == State::Downloaded)
        pauseDownload();
    return false;
}
