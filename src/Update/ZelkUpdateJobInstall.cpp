// The installation and the restart of ZelkUpdateJob.

#include "Update/ZelkUpdateJob.h"

#include "Common/log/VekUserDataLogUtils.h"
#include "Update/VekUpdateWaitThread.h"
#include "Update/ZelkUpdateInstallProgressThread.h"
#include "Update/ZelkUpdateInstaller.h"
#include "Update/ZelkUpdateInstallSteps.h"
#include "Update/ZelkUpdatePackageCheck.h"

#include <QDebug>

void ZelkUpdateJob::followInstaller()
{
    ZelkUpdateInstaller *installer = ZelkUpdateInstaller::instance();
    connect(installer, &ZelkUpdateInstaller::installed, this, &ZelkUpdateJob::onInstalled, Qt::UniqueConnection);
    connect(installer, &ZelkUpdateInstaller::installFailed, this, &ZelkUpdateJob::failInstall, Qt::UniqueConnection);
}

void ZelkUpdateJob::startInstallPoller()
{
    // The poller hands the package to the installer object, which asks for
    // the installer's start (startInstall), and then reads the progress.
    m_installProgress->setStopRequested(false);
    m_installProgress->setVersionInfo(m_versionInfo);
    m_installProgress->setInstallerPath(m_packagePath);
    m_installProgress->start(QThread::InheritPriority);
}

void ZelkUpdateJob::startInstallVek(bool silent, const QString &packagePath)
{
    if (!interactive()) {
        if (m_ended)
            return;
        // Checked again right before it runs: the file may have changed
        // since the download, or come from "UpdateFile".
        const ZelkNewVersionInfo *reply = m_versionInfo.hasNewVersion ? &m_versionInfo : nullptr;
        if (m_steps->installerRunning()) {
            qWarning("an installer still runs; not starting another");
            return;
        }
        // Beside the running main program, which the installer leaves alone.
        const QString arguments = silent ? QStringLiteral("/VERYSILENT -progress -update -norun")
                                         : QStringLiteral("-progress -update");
        setState(State::Installing);
        if (!m_steps->startInstaller(packagePath, reply, arguments))
            failInstall();
        return;
    }
    VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("启动安装"));
    const QString product = productFolder();
    if (product.isEmpty()) {
        // Nothing could be installed; staying in Installing would leave the
        // user with a window that refuses to close.
        qDebug("no installation folder");
        failInstall();
        return;
    }
    if (m_leaveRequested) {
        // Asked to end before the installer started: nothing is half done.
        leave();
        return;
    }
    // A package that fails its check is deleted and never run; the main
    // program is left alone then.
    if (!ZelkUpdatePackageCheck::checkOrDiscard(packagePath, &m_versionInfo)) {
        failInstall();
        return;
    }
    m_installerArguments = silent ? QStringLiteral("/VERYSILENT -progress -update") : QStringLiteral("-progress -update");
    m_installerPackage = packagePath;
    if (ZelkUpdateInstallSteps::mainProgramRuns(product)) {
        // The installer starts once the main program has gone.
        m_steps->endMainProgram();
        return;
    }
    runInstaller();
}

void ZelkUpdateJob::onMainProgramEnded()
{
    if (m_leaveRequested) {
        // Nothing installed: leave() brings the main program back.
        leave();
        return;
    }
    runInstaller();
}

void ZelkUpdateJob::runInstaller()
{
    connect(ZelkUpdateInstaller::instance(), &ZelkUpdateInstaller::installFailed, this, &ZelkUpdateJob::failInstall,
            Qt::UniqueConnection);
    if (!m_steps->startInstaller(m_installerPackage, &m_versionInfo, m_installerArguments))
        failInstall();
}

void ZelkUpdateJob::onInstalled()
{
    if (interactive()) {
        setState(State::Installed);
        startWait(VekUpdateWaitThread::WaitFinish, 2500);
        return;
    }
    if (m_ended)
        return;
    // A forced install with nothing pending installs nothing.
    if (m_state != State::Idle)
        setState(State::Installed);
    endWith(0);
}

void ZelkUpdateJob::failInstall()
{
    if (interactive()) {
        m_cancellable = true;
        m_installProgress->setStopRequested(true);
        setState(State::InstallFailed);
        return;
    }
    if (m_ended)
        return;
    setState(State::InstallFailed);
    endWith(1);
}

void ZelkUpdateJob::onInstallerFinished(int exitCode, QProcess::ExitStatus status)
{
    if (!m_leaveRequested)
        return;
    if (exitCode == 0 && status == QProcess::NormalExit && ZelkUpdateInstaller::installProgress() == 100)
        restartAfterInstall();
    leave();
}

void ZelkUpdateJob::restartAfterInstall()
{
    m_steps->restartMainProgram(m_packagePath);
}
