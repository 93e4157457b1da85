/*
 * Runs a worker's doRun() inside a fault guard and a catch-all, so that either kind of failure
 * ends in one crash report instead of leaving run(). Stopping goes the other way: stopThread()
 * sends the request under the same guard, then waits until the thread has ended.
 */
#include "Common/system/VekThread.h"

#include "Platform/core/PlatformFaultGuard.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Base/ZelkConstants.h"

#include <QMetaObject>

#include <cxxabi.h>

VekThread::VekThread(QObject *parent)
    : QThread(parent)
{
}

VekThread::~VekThread()
{
    // The subclass part is already gone here, so the virtual requestStop() resolves to this
    // class's own version.
    stopThread();
}

void VekThread::run()
{
    bool completed = false;
    try {
        completed = PlatformFaultGuard::runFaultGuarded([this] {
            initThreadName();
            doRun();
        });
    } catch (abi::__forced_unwind &) {
        // Swallowing a forced unwind would make the C++ runtime abort the process, so it has to
        // come before the catch-all and be rethrown.
        throw; // thread cancellation must unwind to its end
    } catch (...) {
        completed = false;
    }
    if (!completed)
        reportThreadCrash(this, ZelkThreadCrashMessages::DuringRun);
}

void VekThread::initThreadName()
{
    setObjectName(QString::fromLatin1(metaObject()->className()));
}

void VekThread::requestStop()
{
    requestInterruption();
    quit();
}

void VekThread::stopThread()
{
    if (!isRunning())
        return;
    bool asked = false;
    try {
        asked = PlatformFaultGuard::runFaultGuarded([this] { requestStop(); });
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
        asked = false;
    }
    if (!asked) {
        reportThreadCrash(this, ZelkThreadCrashMessages::DuringStop);
        // Still ask plainly, or the wait below never ends.
        requestInterruption();
        quit();
    }
    // The bounded wait only decides whether to log; the second wait has no limit.
    if (!wait(StopWaitMs)) {
        qWarning("VekThread: %s still running %d ms after the stop request; waiting for it",
                 metaObject()->className(), StopWaitMs);
        wait();
    }
}

void VekThread::reportThreadCrash(QObject *thread, const QString &message)
{
    // The object name set at thread start is preferred, because during the base destructor
    // metaObject() no longer names the subclass.
    QString name = thread ? thread->objectName() : QString();
    if (name.isEmpty() && thread)
        name = QString::fromLatin1(thread->metaObject()->className());
    // This is the calling thread's id: the worker's when run() reports, the stopping thread's when
    // stopThread() does.
    const QString id = QString::number(quintptr(QThread::currentThreadId()));
    VekUserDataLogUtils::uploadAutoTraceInfo(message, QLatin1String("className:") + name
                                                          + QLatin1String(" threadID:") + id);
}
