/*
 * Runs a pipe server loop in a worker thread and passes its messages on in this object's own
 * thread. Each start makes a new executor, while the thread object is reused.
 */
#include "Common/pipe/VekNamedPipeListener.h"

#include "Common/pipe/VekPipeListener.h"

#include <QThread>

VekNamedPipeListener::VekNamedPipeListener(QObject *parent)
    : QObject(parent)
    , m_thread(new QThread(this))
{
}

VekNamedPipeListener::~VekNamedPipeListener()
{
    stopListen();
}

bool VekNamedPipeListener::startListen(const QString &pipeName)
{
    stopListen();
    // Has no parent, because an object with a parent cannot be moved to another thread.
    m_executor = new VekPipeListener(pipeName);
    m_executor->moveToThread(m_thread);
    connect(m_thread, &QThread::started, m_executor, &VekThreadExecutor::slotThreadExecute);
    connect(m_executor, &VekPipeListener::signalRecieveMsg, this, &VekNamedPipeListener::signalRecieveMsg,
            Qt::QueuedConnection);
    m_thread->start(QThread::InheritPriority);
    if (m_executor->waitUntilListening(StartWaitMs))
        return true;
    stopListen();
    return false;
}

void VekNamedPipeListener::stopListen()
{
    if (!m_executor)
        return;
    // The loop occupies the thread's event loop, so quit takes effect only after it ends. Deleting
    // the executor must wait until the thread has finished.
    m_executor->stop();
    m_thread->quit();
    m_thread->wait();
    delete m_executor;
    m_executor = nullptr;
}
