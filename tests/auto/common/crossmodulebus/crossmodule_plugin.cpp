// A module outside the bus centre, loaded into the centre's process.

#include "Common/bus/VekMessageCenter.h"
#include "Common/bus/VekWindowMessaging.h"
#include "Platform/windowmessage/PlatformMessageSender.h"

#include <QByteArray>
#include <QString>

extern "C" {

// This module's own answer (a module static, decided per module).
Q_DECL_EXPORT bool crossModuleInCentre()
{
    return isInMessageCenterProcess();
}

// A centre command through this module's copy of the bus code.
Q_DECL_EXPORT bool crossModuleBusCommand(int code, const char *utf8Text)
{
    return VekMessageCenter::sendCopyData(code, QString::fromUtf8(utf8Text), VekMessageCenter::SendTimeoutMs);
}

// The same command straight through the sender of the window-message layer,
// the code that runs inside ZelkCommonFunc.
Q_DECL_EXPORT bool crossModuleLayerCommand(int code, const char *utf8Text)
{
    const PlatformWindowHandle centre = findWindowByProp(VekMessageCenter::CenterWindowProp);
    QByteArray bytes(utf8Text);
    bytes.append('\0');
    qint64 answer = 0;
    return centre
           && PlatformMessageSender::sendCopyData(centre, quint64(code), bytes, VekMessageCenter::SendTimeoutMs, &answer)
           && answer != 0;
}

} // extern "C"
