#pragma once

#include "Base/ZelkCommonFuncGlobal.h"

#include <QObject>
#include <QPointer>
#include <QThread>

// A worker object with a thread of its own: start() runs the virtual slot
// run() in that thread, and the thread ends when run() returns, so a
// subclass can start it again afterwards. While run() works the object
// lives in its thread; between runs it lives in the thread that created it,
// so queued calls and deleteLater reach it there.
//
// The destructor asks the thread to stop (requestInterruption) and waits
// for run() to return, logging once after StopWaitMs and then waiting on; a
// subclass whose run() uses its own members calls stopThread() in its own
// destructor, while they still exist.
class ZELKCOMMONFUNC_EXPORT ZelkThread : public QObject
{
    Q_OBJECT
public:
    ZelkThread();
    virtual ~ZelkThread();

    static const int StopWaitMs = 5000;

public slots:
    // The work; empty here.
    virtual void run();
    // Starts the thread unless it is already running.
    void start(QThread::Priority priority = QThread::InheritPriority);

protected:
    // Asks run() to end and waits for it (see the class comment).
    void stopThread();

    QThread *m_thread = nullptr;

private:
    Q_DISABLE_COPY(ZelkThread)
    void runInThread();
    QPointer<QThread> m_home;
};
