/*
 * Forwards bus messages into a named pipe, through a sender that the first connectPipe makes and
 * later calls only point at another pipe.
 */
#include "Common/bus/VekOutProcessListenerAgent.h"

#include "Common/pipe/VekNamedPipeSender.h"

VekOutProcessListenerAgent::VekOutProcessListenerAgent(QObject *parent)
    : VekAbstractMessageListener(parent)
{
}

void VekOutProcessListenerAgent::connectPipe(const QString &pipeName)
{
    if (!m_sender)
        m_sender = new VekNamedPipeSender(this);
    m_sender->setPipeName(pipeName);
}

bool VekOutProcessListenerAgent::handleMessage(VekMessageID id, const QString &message)
{
    return m_sender && m_sender->sendMessage(id, message);
}
