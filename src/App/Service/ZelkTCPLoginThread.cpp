/*
 * Each run reads the plug-in's kicked-out state and emits the kick-out signal, if it is due,
 * before the general one.
 */
#include "App/Service/ZelkTCPLoginThread.h"

#include "Common/plugin/ZelkFileTransLibrary.h"
#include "Common/plugin/ZelkFileTransferIntf.h"

ZelkTCPLoginThread *ZelkTCPLoginThread::instance()
{
    static ZelkTCPLoginThread thread;
    return &thread;
}

void ZelkTCPLoginThread::doRun()
{
    ZelkFileTransferIntf *intf = ZelkFileTransLibrary::instance();
    if (!intf)
        return;
    if (intf->isKickedOut())
        emit sigCheckedKickOut();
    emit sigChecked();
}
