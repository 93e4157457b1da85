/*
 * Finds a window by property and sends it NUL-terminated text, with 0 standing for failures of
 * either step.
 */
#include "Common/bus/VekWindowMessaging.h"

#include "Platform/PlatformCodec.h"
#include "Platform/windowmessage/PlatformMessageSender.h"

namespace {

const int kCopyDataTimeoutMs = 1000;

} // namespace

PlatformWindowHandle findWindowByProp(const QString &property)
{
    const QList<PlatformWindowHandle> windows = PlatformMessageSender::findWindowsByProp(property, 1);
    return windows.isEmpty() ? 0 : windows.first();
}

qint64 sendCopyDataToWindow(PlatformWindowHandle window, int code, const QString &text, bool local8Bit)
{
    if (!window)
        return 0;
    QByteArray bytes = local8Bit ? PlatformCodec::toGbk(text) : text.toUtf8();
    bytes.append('\0');
    qint64 result = 0;
    // The code passes through quint32 so that a negative one is not sign-extended: -1 goes out as
    // 4294967295.
    if (!PlatformMessageSender::sendCopyData(window, quint64(quint32(code)), bytes, kCopyDataTimeoutMs, &result))
        return 0;
    return result;
}
