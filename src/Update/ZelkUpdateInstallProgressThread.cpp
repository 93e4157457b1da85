/*
 * Gives the shared installer object the version info and the package path, lets it decide what
 * happens, then reports the progress value until it reads 100 or a stop is asked for.
 */
#include "Update/ZelkUpdateInstallProgressThread.h"

#include "Update/ZelkUpdateInstaller.h"
#include "Common/system/ZelkSettingsValues.h"

#include <QElapsedTimer>

ZelkUpdateInstallProgressThread::ZelkUpdateInstallProgressThread(QObject *parent) : VekThread(parent)
{
    connect(ZelkUpdateInstaller::instance(), &ZelkUpdateInstaller::installed, this,
            &ZelkUpdateInstallProgressThread::installed);
}

ZelkUpdateInstallProgressThread::~ZelkUpdateInstallProgressThread()
{
    // Set before stopThread(), so that the loop and its short sleeps already see the stop.
    m_stopRequested = true;
    stopThread();
}

int ZelkUpdateInstallProgressThread::pollIntervalMs()
{
    return configIniNumber(QStringLiteral("Update/InstallPollMs"), 1000);
}

void ZelkUpdateInstallProgressThread::doRun()
{
    ZelkUpdateInstaller *installer = ZelkUpdateInstaller::instance();
    // Both values must be in place before install(), which reads them back to choose its branch.
    installer->setVersionInfo(m_versionInfo);
    installer->setInstallerPath(m_installerPath);
    installer->install();

    const int interval = pollIntervalMs();
    while (!shouldStop()) {
        const int progress = ZelkUpdateInstaller::installProgress();
        if (shouldStop())
            break;
        emit installProgress(progress);
        // The 100 has been emitted by now, so receivers get the final value too.
        if (progress == 100)
            break;
        // Sleeps in short steps so that a stop is not held up a whole second.
        QElapsedTimer slept;
        slept.start();
        while (!shouldStop() && slept.elapsed() < interval)
            msleep(quint32(qMin<qint64>(50, interval - slept.elapsed())));
    }
}
