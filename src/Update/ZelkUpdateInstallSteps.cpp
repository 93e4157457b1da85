/*
 * Runs the steps around an installer run as a state machine on the owner's thread: ending the main
 * program, running the installer, and starting the main program again through the loader. Each of
 * these operations is refused unless the state is Idle, and the state is Idle again before its
 * closing signal goes out, so a receiver can begin the next step directly. One repeating timer
 * serves both polled waits, and the state selects the poll. Calls that wait on other processes go
 * to a single worker thread, whose results are queued back to the owner.
 */
#include "Update/ZelkUpdateInstallSteps.h"

#include "Base/ZelkConstants.h"
#include "Base/ZelkProcessMessages.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Common/system/VekMutexUtils.h"
#include "Common/system/ZelkProcessUtils.h"
#include "Platform/PlatformNames.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/windowmessage/PlatformMessageSender.h"
#include "Update/ZelkShellExecute.h"
#include "Update/ZelkUpdateInstaller.h"
#include "Update/ZelkUpdateUtils.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRunnable>
#include <QTimer>

namespace {

// Main windows are found by this property, both to ask them to close and to see whether they have
// gone.
const QString MainFrameProperty = QStringLiteral("ZELK_MAIN_FRAME");

} // namespace

ZelkUpdateInstallSteps::ZelkUpdateInstallSteps(QObject *parent)
    : QObject(parent)
{
    m_worker.setMaxThreadCount(1);
    m_poll = new QTimer(this);
    connect(m_poll, &QTimer::timeout, this, [this] {
        // A timeout that arrives in another state does nothing.
        if (m_state == State::WaitingForMainProgramToEnd)
            pollMainProgram();
        else if (m_state == State::WaitingForMainWindowToClose)
            pollMainWindow();
    });
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    connect(m_settle, &QTimer::timeout, this, &ZelkUpdateInstallSteps::settle);
}

ZelkUpdateInstallSteps::~ZelkUpdateInstallSteps()
{
    // Each call on the worker is bounded; what it reports goes nowhere now.
    m_worker.waitForDone();
}

void ZelkUpdateInstallSteps::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    qDebug() << "install step" << state;
    emit stateChanged(state);
}

void ZelkUpdateInstallSteps::runOffThread(std::function<void()> work, std::function<void()> done)
{
    // Set and cleared on the object's own thread, so it needs no lock.
    m_workerBusy = true;
    m_worker.start(QRunnable::create([this, work = std::move(work), done = std::move(done)] {
        // work runs on the worker and therefore gets its data as captured copies, not from
        // members; done may use members because the queued call brings it back to the object's
        // thread.
        work();
        QMetaObject::invokeMethod(this, [this, done] {
            m_workerBusy = false;
            done();
        }, Qt::QueuedConnection);
    }));
}

bool ZelkUpdateInstallSteps::mainProgramRuns(const QString &productFolder)
{
    const QString mainProgram = PlatformNames::nativePath(productFolder + QStringLiteral("\\Core\\Bin\\Zelk.exe"));
    // Both are required: the program file below this folder, and the mutex that shows a main
    // program is running.
    return QFileInfo::exists(mainProgram) && VekMutexUtils::isMutexExist(ZelkMainMutexName);
}

// --- ending the main program -------------------------------------------------

void ZelkUpdateInstallSteps::endMainProgram()
{
    if (busy()) {
        qWarning() << "main program not ended: busy with" << m_state;
        return;
    }
    // Asked first, as the user would close it; ended only when it does not go.
    setState(State::AskingMainProgramToClose);
    const int askMs = m_periods.askCloseMs;
    runOffThread(
        [askMs] {
            // The windows are asked one after another, so the waits add up: two windows that do
            // not answer take about 4 s at 2000 ms each. The answers are not used; the mutex
            // decides later whether the program went.
            for (PlatformWindowHandle frame : PlatformMessageSender::findWindowsByProp(MainFrameProperty)) {
                PlatformWindowMessage close;
                close.message = ZelkWindowMessages::Close;
                qint64 answer = 0;
                PlatformMessageSender::sendMessageTimeout(frame, close, askMs, &answer);
            }
        },
        [this] {
            // The wait begins only after every window was asked. With the defaults, one window
            // that uses up its 2 s means force after about 12 s, not 10.
            m_closeDeadline = QDeadlineTimer(m_periods.closeWaitMs);
            setState(State::WaitingForMainProgramToEnd);
            m_poll->start(m_periods.closePollMs);
            // Looks at once, so a program that has already gone costs no poll interval.
            pollMainProgram();
        });
}

void ZelkUpdateInstallSteps::pollMainProgram()
{
    // Tested before the deadline, so a program that went at the last moment still counts as closed
    // by request.
    if (!VekMutexUtils::isMutexExist(ZelkMainMutexName)) {
        m_poll->stop();
        // ZelkUpdateJob::leave() reads this to start the loader when the job ends without a
        // restart.
        m_endedMainProgram = true;
        qDebug("main program closed for the installation");
        setState(State::Idle);
        emit mainProgramEnded(false);
        return;
    }
    if (!m_closeDeadline.hasExpired())
        return;
    m_poll->stop();
    qDebug("main program still runs after %d ms; ending it", m_periods.closeWaitMs);
    setState(State::EndingMainProgram);
    runOffThread([name = m_mainProgramName] { killProcessesByName(name); },
                 [this] {
                     m_endedMainProgram = true;
                     qDebug("main program ended for the installation");
                     setState(State::Idle);
                     emit mainProgramEnded(true);
                 });
}

// --- the installer -----------------------------------------------------------

bool ZelkUpdateInstallSteps::startInstaller(const QString &packagePath, const ZelkNewVersionInfo *reply,
                                            const QString &arguments)
{
    if (m_installer || busy()) {
        qWarning("an installer still runs; not starting another");
        return false;
    }
    // This object owns the runner; a null result means the package was refused, and the state
    // stays Idle.
    m_installer = ZelkUpdateInstaller::startInstaller(packagePath, reply, arguments, this);
    if (!m_installer)
        return false;
    setState(State::Installing);
    // The runner reports the end of its run once, a crash included.
    ZelkShellExecute *runner = m_installer;
    connect(runner, &ZelkShellExecute::finished, this, [this, runner](int exitCode, QProcess::ExitStatus status) {
        // The runner is still emitting its signal here, so it is deleted later from the event loop
        // and not on the spot.
        runner->deleteLater();
        m_installer = nullptr;
        setState(State::Idle);
        emit installerFinished(exitCode, status);
    });
    return true;
}

// --- restarting the main program --------------------------------------------

QString ZelkUpdateInstallSteps::loaderPath()
{
    return PlatformNames::nativePath(
        PlatformRegistry::value(ZelkRegKeys::Root, ZelkCommonConstants::InstallPath).toString()
        + QStringLiteral("\\ZelkLoader.exe"));
}

void ZelkUpdateInstallSteps::restartMainProgram(const QString &packagePath)
{
    if (busy()) {
        qWarning() << "main program not restarted: busy with" << m_state;
        return;
    }
    const QString loader = loaderPath();
    // Checked before any wait begins, so without a loader the state never leaves Idle and the
    // package is kept.
    if (!QFileInfo::exists(loader)) {
        VekUserDataLogUtils::uploadAutoTraceInfo(QStringLiteral("检测升级"), QStringLiteral("安装失败"), loader);
        emit restartDone(false);
        return;
    }
    m_packagePath = packagePath;
    m_pass = 0;
    setState(State::WaitingForMainWindowToClose);
    m_poll->start(m_periods.restartPollMs);
    pollMainWindow();
}

void ZelkUpdateInstallSteps::pollMainWindow()
{
    // With the defaults the first look comes at once and the others 100 ms apart: m_pass reaches
    // 20 at the 20th look, after about 1.9 s, and 300 passes are used up after about 30 s.
    if (PlatformMessageSender::findWindowsByProp(MainFrameProperty, 1).isEmpty() || m_pass >= m_periods.restartPasses) {
        // Bounded: a main program that neither closes nor can be ended does
        // not keep the updater forever; the loader is started all the same.
        m_poll->stop();
        setState(State::Settling);
        m_settle->start(m_periods.settleMs);
        return;
    }
    ++m_pass;
    // The busy flag keeps later looks from queueing more terminations behind one that still runs.
    // Nothing follows the call, because the next look finds out whether the window has gone.
    if (m_pass >= m_periods.terminateFromPass && !m_workerBusy)
        runOffThread([name = m_mainProgramName] { terminateProcessByName(name); }, [] {});
}

void ZelkUpdateInstallSteps::settle()
{
    // The result of the removal is not used: a package that cannot be deleted does not hold up the
    // loader.
    if (!m_packagePath.isEmpty() && QFileInfo::exists(m_packagePath))
        QFile::remove(m_packagePath);
    VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("删除已经升级的版本"));
    const bool started = startLoader();
    // Must come before restartDone(): the job's handler may call leave(), which only postpones the
    // end while this object is busy.
    setState(State::Idle);
    emit restartDone(started);
}

bool ZelkUpdateInstallSteps::startLoader()
{
    const QString loader = loaderPath();
    const bool started = QFileInfo::exists(loader) && QProcess::startDetached(loader, {QStringLiteral("-Force")});
    qDebug().noquote() << QStringLiteral("start loader ") + loader + (started ? QString() : QStringLiteral(" failed"));
    // Stays true once a start succeeded, even if a later one fails, so leave() does not start the
    // loader a second time.
    m_restarted = m_restarted || started;
    return started;
}
