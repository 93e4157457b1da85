/*
 * Opens a new pipe connection for each message and closes it after writing.
 */
#include "Common/pipe/VekNamedPipeSender.h"

#include "Common/pipe/VekNamedPipe.h"

#include <QThread>

VekNamedPipeSender::VekNamedPipeSender(QObject *parent)
    : QObject(parent)
{
}

bool VekNamedPipeSender::sendMessage(int nMsg, const QString &strMsgData)
{
    if (m_pipeName.isEmpty())
        return false;
    for (int i = 0; i < Tries; ++i) {
        VekNamedPipe pipe;
        if (pipe.open(m_pipeName)) {
            const bool written = pipe.writeInt(nMsg) && pipe.writeString(strMsgData);
            pipe.close();
            // Only a failed open is retried; a failed write ends the call, so no message is sent
            // twice.
            return written;
        }
        QThread::msleep(RetryPauseMs);
    }
    return false;
}
