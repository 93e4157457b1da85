#pragma once

#include "Platform/windowmessage/PlatformWindowMessage.h"

#include <QList>
#include <QString>

// Finding windows of the window-message layer by property and sending them
// messages, from any process of the same user.
namespace PlatformMessageSender {

// Live windows that carry the property (non-zero), most recently created
// first, at most maxCount. Entries of windows whose process has gone are
// cleaned up on the way.
PLATFORM_WINDOWMESSAGE_EXPORT QList<PlatformWindowHandle> findWindowsByProp(const QString &property,
                                                                         int maxCount = 2048);

// The value of a window's property; 0 when it has none or is gone.
PLATFORM_WINDOWMESSAGE_EXPORT quint64 windowProp(PlatformWindowHandle window, const QString &property);
// The value of a window's text property; empty when it has none or is gone.
PLATFORM_WINDOWMESSAGE_EXPORT QString windowTextProp(PlatformWindowHandle window, const QString &property);

// Sends the message and waits for the handler's answer within timeoutMs.
// True when it was delivered and answered; *result receives the answer.
// From the thread that owns the window, the handler is called directly.
PLATFORM_WINDOWMESSAGE_EXPORT bool sendMessageTimeout(PlatformWindowHandle window, const PlatformWindowMessage &message,
                                                      int timeoutMs, qint64 *result);

// Posts the message: true once the window has acknowledged it (within
// timeoutMs); its handler runs later from the window's event loop, so the
// sender learns nothing of the outcome. From this process the message is
// queued directly.
PLATFORM_WINDOWMESSAGE_EXPORT bool postMessage(PlatformWindowHandle window, const PlatformWindowMessage &message,
                                               int timeoutMs = 1000);

// WM_COPYDATA with a data code and bytes.
PLATFORM_WINDOWMESSAGE_EXPORT bool sendCopyData(PlatformWindowHandle window, quint64 code, const QByteArray &data,
                                                int timeoutMs, qint64 *result);

} // namespace PlatformMessageSender
