/*
 * Re-emits each message and answers true, whether or not anything is connected to the signal.
 */
#include "Common/bus/VekSignalSlotMessageListener.h"

VekSignalSlotMessageListener::VekSignalSlotMessageListener(QObject *parent)
    : VekAbstractMessageListener(parent)
{
}

bool VekSignalSlotMessageListener::handleMessage(VekMessageID id, const QString &message)
{
    emit sigSendMessage(id, message);
    return true;
}
