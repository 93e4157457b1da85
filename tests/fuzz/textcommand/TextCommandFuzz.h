#pragma once

#include "App/VekTextCommands.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Platform/windowmessage/PlatformMessageWire.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Takes arbitrary bytes as a text command another program sends the main
// window: a window-message request (header, then the copy data) when the
// bytes start with one, else the copy data alone. The text (up to its NUL,
// UTF-8) is read as a usage record and as a web action, as the window reads
// them, and as the usage record the pipe carries. Shared by the libFuzzer
// target and the window commands' unit test.
namespace TextCommandFuzz {

// Returns what was read: 1 a usage record, 2 a web action naming a channel,
// 4 a window-message request.
inline int run(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    PlatformWindowHandle target = 0;
    PlatformWindowMessage message;
    int dataLength = 0;
    const bool request = PlatformMessageWire::decodeRequestHeader(bytes, &target, &message, &dataLength);
    if (request) {
        if (dataLength < 0 || dataLength > PlatformMessageWire::MaxCopyData)
            __builtin_trap();
        bytes = bytes.mid(PlatformMessageWire::RequestHeaderSize, dataLength);
    }
    const int nul = bytes.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));

    VekUserDataLogUtils::VekUserDataLog record;
    const bool usage = VekTextCommands::parseUsageRecord(text, &record);
    const VekTextCommands::WebAction web = VekTextCommands::parseWebAction(text);
    VekUserDataLogUtils::uploadTraceInfoFromJson(text);
    return (usage ? 1 : 0) | (web.channel.isEmpty() ? 0 : 2) | (request ? 4 : 0);
}

} // namespace TextCommandFuzz
