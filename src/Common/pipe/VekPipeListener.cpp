#include "Common/pipe/VekPipeListener.h"

#include "Common/pipe/VekNamedPipe.h"

#include <QDeadlineTimer>
#include <QThread>

VekPipeListener::VekPipeListener(const QString &pipeName, QObject *parent)
    : VekThreadExecutor(parent)
    , m_pipeName(pipeName)
{
}

void VekPipeListener::setState(State state)
{
    QMutexLocker locker(&m_stateLock);
    m_state = state;
    m_stateChanged.wakeAll();
}

bool VekPipeListener::waitUntilListening(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker locker(&m_stateLock);
    while (m_state == State::Starting) {
        if (!m_stateChanged.wait(&m_stateLock, deadline))
            break;
    }
    return m_state == State::Listening;
}

void VekPipeListener::execute()
{
    VekNamedPipe pipe;
    pipe.setStopFlag(&m_stop);
    if (!pipe.create(m_pipeName)) {
        qWarning("VekPipeListener: cannot create the pipe %s", qPrintable(m_pipeName));
        setState(State::Ended);
        return;
    }
    setState(State::Listening);
    while (!m_stop) {
        int number = 0;
        QString text;
        if (pipe.waitForClient() && pipe.readFrame(&number, &text) && !m_stop)
            emit signalRecieveMsg(number, text);
        QThread::msleep(1);
    }
    setState(State::Ended);
}
