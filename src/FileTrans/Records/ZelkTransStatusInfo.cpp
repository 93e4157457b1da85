/*
 * Maps a transfer state number to its Chinese label.
 */
#include "FileTrans/Records/ZelkTransStatusInfo.h"

QString ZelkTransStatusInfo::stateText(int state)
{
    switch (state) {
    case NotStarted: return QStringLiteral("未开始");
    case Connecting: return QStringLiteral("连接中...");
    case WaitingForAccept: return QStringLiteral("等待接收");
    case Transferring: return QStringLiteral("进行中");
    case Sent: return QStringLiteral("发送完成");
    case Failed: return QStringLiteral("发送失败");
    case Refused: return QStringLiteral("对方拒绝");
    case VerifyRefused: return QStringLiteral("校验失败");
    case Stopped: return QStringLiteral("传输被终止");
    // The parameter is a plain int, so a number outside State ends here and still gets a text.
    default: return QStringLiteral("状态不定");
    }
}
