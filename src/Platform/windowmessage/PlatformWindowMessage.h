#pragma once

#include <QByteArray>
#include <QtGlobal>

// The layer keeps one table of live windows per process, as the system
// does on Windows: ZelkCommonFunc, which every module of a process loads,
// is the one binary that compiles it in, and exports what this macro marks.
// Static libraries that use the layer resolve it against ZelkCommonFunc.
#define PLATFORM_WINDOWMESSAGE_EXPORT Q_DECL_EXPORT

// Handle of a window of the window-message layer: unique among the live
// windows of one user (it holds the owning process id).
using PlatformWindowHandle = quint64;

// One message sent to a window: a message number with its two parameters
// and, for WM_COPYDATA, a data code and bytes.
struct PlatformWindowMessage
{
    quint32 message = 0;
    quint64 wParam = 0;
    qint64 lParam = 0;
    quint64 copyDataCode = 0;
    QByteArray copyData;
};

namespace PlatformWindowMessageIds {
constexpr quint32 QueryEndSession = 0x0011;
constexpr quint32 CopyData = 0x004A;
} // namespace PlatformWindowMessageIds
