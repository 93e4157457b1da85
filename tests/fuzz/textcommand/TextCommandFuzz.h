#pragma once

#include "App/MainWindow/VekMainWindow.h"
#include "App/MainWindow/VekTextCommands.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Common/pipe/VekNamedPipe.h"
#include "Platform/PlatformPipeNames.h"
#include "Platform/windowmessage/PlatformMessageWire.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QLocalSocket>
#include <QString>

#include <cstddef>
#include <cstdint>

// Takes arbitrary bytes as a text command another program sends the main
// window: a window-message request (header, then the copy data) when the
// bytes start with one, else the copy data alone. The text (up to its NUL,
// UTF-8) is read as a usage record and as a web action, as the window reads
// them, and as the usage record the pipe carries. The same bytes are also
// what a client writes into the main window's pipe before it closes: read
// frame by frame by the pipe's own reader. Shared by the libFuzzer target
// and the window commands' unit test.
namespace TextCommandFuzz {

// The pipe reader's side of a client that writes the bytes and closes;
// returns how many frames with a text it took. Traps when the reader loops
// without taking bytes (every frame but the last takes its two numbers).
inline int readPipe(const QByteArray &bytes)
{
    // More than a socket's buffer would hold up this one thread.
    const QByteArray written = bytes.left(64 * 1024);
    const QString name = QStringLiteral("//./Pipe/ZelkFuzz/textcommand-%1").arg(QCoreApplication::applicationPid());
    VekNamedPipe server;
    if (!server.create(name))
        __builtin_trap();
    QLocalSocket client;
    client.connectToServer(PlatformPipeNames::socketPath(name));
    if (!client.waitForConnected(5000))
        __builtin_trap();
    client.write(written);
    while (client.bytesToWrite() > 0 && client.waitForBytesWritten(5000)) {
    }
    client.disconnectFromServer();

    int withText = 0;
    for (int turn = 0; server.waitForClient(); ++turn) {
        if (turn > written.size() / 8 + 1)
            __builtin_trap();
        int number = 0;
        QString text;
        if (!server.readFrame(&number, &text))
            break; // refused: the client is gone
        withText += text.isEmpty() ? 0 : 1;
        if (number == VekMainWindow::PipeUsageRecord)
            VekUserDataLogUtils::uploadTraceInfoFromJson(text);
    }
    return withText;
}

// Returns what was read: 1 a usage record, 2 a web action naming a channel,
// 4 a window-message request, 8 a pipe frame with a text.
inline int run(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const int pipeTexts = readPipe(bytes);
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
    return (usage ? 1 : 0) | (web.channel.isEmpty() ? 0 : 2) | (request ? 4 : 0) | (pipeTexts > 0 ? 8 : 0);
}

} // namespace TextCommandFuzz
