#pragma once

#include "Platform/windowmessage/PlatformWindowMessage.h"

#include <QString>

// Finding another program's window by its property and sending it a text.

// The most recently created live window of this user that carries the
// property; 0 when there is none.
PlatformWindowHandle findWindowByProp(const QString &property);

// WM_COPYDATA with the code and the text (GBK when local8Bit, else UTF-8)
// followed by a NUL, answered within 1000 ms. The receiver's answer; 0 for a
// null window, a time-out or a failure.
qint64 sendCopyDataToWindow(PlatformWindowHandle window, int code, const QString &text, bool local8Bit);
