/*
 * Carries the updater from its raw arguments to its exit code. The mode is settled first, because
 * it decides which kind of application object is built. Two modes finish early without claiming
 * the instance mutex; the others claim it, set the network proxy and then run a window or a
 * background job on the event loop. A job's end reaches that loop through a queued signal, and its
 * exit code becomes the program's.
 */
#include "Update/ZelkUpdateApp.h"

#include "Base/ZelkConstants.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Common/system/VekMutexUtils.h"
#include "Common/system/VekWindowUtils.h"
#include "CommonFunc/ZelkNetworkProxy.h"
#include "Update/VekUpdateMainWindow.h"
#include "Update/ZelkAutoCheckUpdate.h"
#include "Update/ZelkNewVersionInfo.h"
#include "Update/ZelkUpdateInstall.h"
#include "Update/ZelkUpdateLog.h"
#include "Update/ZelkUpdateUtils.h"

#include "Controls/ZelkLook.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QMetaType>
#include <QNetworkProxy>

#include <memory>

ZelkUpdateMode updaterMode(const QStringList &arguments)
{
    // The order of the rows is the precedence: when both Install and ForceInstall are found,
    // Install wins because its row comes first.
    static const struct { const char *word; ZelkUpdateMode mode; } table[] = {
        {"CheckForceInstall", ZelkUpdateMode::CheckForceInstall},
        {"Install", ZelkUpdateMode::Install},
        {"ShowWizardStart", ZelkUpdateMode::ShowWizardStart},
        {"ShowWizard", ZelkUpdateMode::ShowWizard},
        {"ForceInstall", ZelkUpdateMode::ForceInstall},
    };
    for (const auto &entry : table) {
        if (hasCommandLineSwitch(QString::fromLatin1(entry.word), arguments))
            return entry.mode;
    }
    // No known word is not an error; it selects the silent check.
    return ZelkUpdateMode::Silent;
}

bool claimUpdaterInstance(VekMutexUtils &mutex, const std::function<void()> &beforeClaim)
{
    // An empty std::function throws when called, and the default argument is empty.
    if (beforeClaim)
        beforeClaim();
    // Created and judged in one step: a look first and a claim after would
    // let two updaters started together both go on.
    return mutex.createMutex(ZelkCommonConstants::UpdateMutexName) && !mutex.alreadyExisted();
}

namespace {

QStringList rawArguments(int argc, char *argv[])
{
    // Read from argv itself, since QCoreApplication::arguments() needs an application object and
    // the kind to build depends on these words.
    QStringList out;
    for (int i = 0; i < argc; ++i)
        out << QString::fromLocal8Bit(argv[i]);
    return out;
}

// Runs the application's event loop until the job ends, unless it ended
// already (a forced install with nothing pending ends before the loop).
int runJob(QCoreApplication &app, ZelkAutoCheckUpdate &job)
{
    // A jobFinished emitted before the connect below is lost, and exec() would then wait for a
    // signal that has already gone by.
    if (job.jobEnded())
        return job.exitCode();
    // Queued, so that exit() is called from within the running loop; called before exec() it would
    // have no effect.
    QObject::connect(&job, &ZelkAutoCheckUpdate::jobFinished, &app,
                     [](int code) { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    app.exec();
    return job.exitCode();
}

} // namespace

int runUpdater(int argc, char *argv[])
{
    const ZelkUpdateMode mode = updaterMode(rawArguments(argc, argv));
    // The two modes without windows also run where no display is.
    const bool needsGui = mode != ZelkUpdateMode::CheckForceInstall && mode != ZelkUpdateMode::Install;
    // Declared ahead of the window and the job, so it is destroyed after them on every way out.
    std::unique_ptr<QCoreApplication> app(needsGui ? new QApplication(argc, argv) : new QCoreApplication(argc, argv));
    if (needsGui)
        ZelkLook::applyToApplication();
    qInstallMessageHandler(updaterMessageHandler);
    CleanLog();
    needsElevation();

    if (mode == ZelkUpdateMode::CheckForceInstall) {
        // Answers also while another updater holds the mutex.
        ZelkAutoCheckUpdate query;
        query.reportForceInstallState();
        return 0;
    }
    if (mode == ZelkUpdateMode::Install) {
        // The main program is restarted whatever the result; only Failed turns into exit code 1.
        const ZelkInstallResult result = applyUpdateIni();
        restartMainProgram();
        return result == ZelkInstallResult::Failed ? 1 : 0;
    }

    // Lives until this function returns, and so outlasts the event loop, the window and the job.
    VekMutexUtils mutex;
    if (!claimUpdaterInstance(mutex)) {
        // Losing the claim is an ordinary end with code 0.
        qDebug("another updater runs");
        return 0;
    }
    qRegisterMetaType<ZelkNewVersionInfo>("ZelkNewVersionInfo");
    QNetworkProxy proxy;
    // Set before a window or job exists: a QNetworkAccessManager without a proxy of its own, such
    // as the one the checker thread makes for each request, uses the application's.
    if (ZelkNetworkProxy::GetNetworkProxy(proxy))
        QNetworkProxy::setApplicationProxy(proxy);

    int result = 0;
    std::unique_ptr<VekUpdateMainWindow> window;
    std::unique_ptr<ZelkAutoCheckUpdate> job;
    switch (mode) {
    case ZelkUpdateMode::ShowWizardStart:
    case ZelkUpdateMode::ShowWizard: {
        const bool startMode = mode == ZelkUpdateMode::ShowWizardStart;
        VekUserDataLogUtils::uploadManualTraceInfo(startMode ? QStringLiteral("自动检测升级")
                                                             : QStringLiteral("手动检测升级"));
        window.reset(new VekUpdateMainWindow(nullptr, startMode));
        window->show();
        bringWindowToFront(window.get());
        result = app->exec();
        break;
    }
    case ZelkUpdateMode::ForceInstall:
        VekUserDataLogUtils::uploadAutoTraceInfo(QStringLiteral("强制升级安装"));
        job.reset(new ZelkAutoCheckUpdate);
        // This may end the job at once, which runJob checks before it enters the loop.
        job->startForceInstall();
        result = runJob(*app, *job);
        break;
    default:
        VekUserDataLogUtils::uploadAutoTraceInfo(QStringLiteral("自动检测升级"));
        job.reset(new ZelkAutoCheckUpdate);
        job->startSilentUpdate();
        result = runJob(*app, *job);
        break;
    }
    // The window and job modes all pass here; the early returns above do not.
    VekUserDataLogUtils::instance()->waitForUploadTraceLog();
    // A widget must not outlive its QApplication, so the window goes while app still exists.
    window.reset();
    job.reset();
    return result;
}
