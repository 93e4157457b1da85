#pragma once

#include <QThread>

// Base of every worker thread. The work (doRun) runs under a guard that
// catches processor faults and exceptions alike; a caught fault ends the
// thread normally and becomes an automatic usage record naming the class
// and the thread id.
//
// Threads stop cooperatively: stopThread (run by the destructor) asks the
// work to end (requestStop) and waits within a bound; the work polls
// isInterruptionRequested() or runs an event loop. A subclass that
// overrides requestStop, or whose work uses its own members, calls
// stopThread() in its own destructor, while its members still exist.
class VekThread : public QThread
{
    Q_OBJECT

public:
    explicit VekThread(QObject *parent = nullptr);
    ~VekThread() override;

    static void reportThreadCrash(QObject *thread, const QString &message);

    // Asks a running thread to end and waits for it. A fault while asking or
    // waiting is reported ("线程终止崩溃") and the stop goes on.
    void stopThread();

    // How long stopThread waits before it logs that the thread still runs
    // (it goes on waiting afterwards: a running QThread must not be destroyed).
    static const int StopWaitMs = 5000;

protected:
    void run() override;
    virtual void doRun() = 0;
    virtual void initThreadName();
    // Default: requestInterruption() and quit() of the thread's event loop.
    virtual void requestStop();

private:
    Q_DISABLE_COPY(VekThread)
};
