/*
 * Runs a virtual run() in an owned QThread and moves the object between that thread and its
 * creator's. The thread's started signal leads to runInThread(), which calls run(), hands the
 * object back and ends the thread, so start() can be used again.
 */
#include "CommonFunc/ZelkThread.h"

#include <QtDebug>

ZelkThread::ZelkThread()
    : m_thread(new QThread)
    , m_home(QThread::currentThread())
{
    m_thread->setObjectName(QStringLiteral("ZelkThread"));
    moveToThread(m_thread);
    // The direct connection runs the slot inside the emission of started, which happens in the new
    // thread before its event loop.
    connect(m_thread, &QThread::started, this, &ZelkThread::runInThread, Qt::DirectConnection);
}

ZelkThread::~ZelkThread()
{
    stopThread();
    QThread *thread = m_thread;
    m_thread = nullptr;
    if (!thread)
        return;
    if (thread == QThread::currentThread()) {
        // Destroyed by its own run(): the thread cannot wait for itself.
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        return;
    }
    // Deleting a QThread that still runs aborts the program; stopThread() above has waited for its
    // end.
    delete thread;
}

void ZelkThread::run()
{
}

void ZelkThread::start(QThread::Priority priority)
{
    if (!m_thread || m_thread->isRunning())
        return;
    // After a finished run the object is back in its creator's thread and has to be moved again.
    // Qt lets only the owning thread push an object away, hence the check.
    if (thread() != m_thread) {
        if (thread() != QThread::currentThread()) {
            qWarning("ZelkThread::start: called from a thread that does not own the object");
            return;
        }
        moveToThread(m_thread);
    }
    m_thread->start(priority);
}

void ZelkThread::stopThread()
{
    if (!m_thread || m_thread == QThread::currentThread())
        return;
    m_thread->requestInterruption();
    m_thread->quit();
    // The interruption request is only a flag, so a run() that does not poll it keeps the caller
    // waiting here without limit.
    if (!m_thread->wait(StopWaitMs)) {
        qWarning("%s: run() still working after %d ms; waiting for it to return", metaObject()->className(),
                 StopWaitMs);
        m_thread->wait();
    }
}

void ZelkThread::runInThread()
{
    run();
    // Back to the creating thread between runs; the thread ends here
    // rather than idling in an event loop.
    if (m_home && m_home != m_thread)
        moveToThread(m_home);
    m_thread->quit();
}
