/*
 * Passes frames from a pipe to one listener, through a queued connection so that handling runs on
 * this object's thread.
 */
#include "Common/bus/VekMessagePipeListener.h"

#include "Common/bus/IVekMessageListener.h"

VekMessagePipeListener::VekMessagePipeListener(QObject *parent)
    : VekNamedPipeListener(parent)
{
    connect(this, &VekNamedPipeListener::signalRecieveMsg, this, &VekMessagePipeListener::slotRecievePipeMsg,
            Qt::QueuedConnection);
}

void VekMessagePipeListener::slotRecievePipeMsg(int nMsg, QString strMsgData)
{
    // Frames that come before setListener are dropped.
    if (m_listener)
        m_listener->handleMessage(nMsg, strMsgData);
}
