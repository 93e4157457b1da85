#include "Common/pipe/VekPipeListener.h"

#include "Common/pipe/VekNamedPipe.h"
#include "Platform/windowmessage/PlatformRuntimeWatch.h"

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
    quint64 generation = PlatformRuntimeWatch::generation();
    while (!m_stop) {
        // The runtime folder was made again: serve in the new one.
        if (const quint64 now = PlatformRuntimeWatch::generation(); now != generation) {
            generation = now;
            pipe.setUpAgain();
        }
        int number = 0;
        QString text;
        if (pipe.waitForClient() && pipe.readFrame(&number, &text) && !m_stop)
            emit signalRecieveMsg(number, text);
        // Without a server (it could not be set up again) there is no wait
        // for a client to pace the loop.
        QThread::msleep(pipe.isOpen() ? 1 : VekNamedPipe::AcceptWaitMs);
    }
    setState(State::Ended);
}
