#pragma once

#include "Platform/windowmessage/PlatformWindowMessage.h"

#include <QString>

// The request and reply of one window message on a window's socket, and
// where a window's socket and index entry live. Internal to the layer.
namespace PlatformMessageWire {

constexpr quint32 RequestMagic = 0x5A574D31; // "ZWM1"
constexpr quint32 ReplyMagic = 0x5A575231;   // "ZWR1"
// A posted message: acknowledged on receipt, handled later.
constexpr quint32 PostMagic = 0x5A575031; // "ZWP1"
// magic, target, message, wParam, lParam, copy-data code, copy-data length
constexpr int RequestHeaderSize = 4 + 8 + 4 + 8 + 8 + 8 + 4;
constexpr int ReplySize = 4 + 4 + 8;
// Copy data larger than this is refused by senders and receivers.
constexpr int MaxCopyData = 1 << 20;

PLATFORM_WINDOWMESSAGE_EXPORT QByteArray encodeRequest(PlatformWindowHandle target,
                                                       const PlatformWindowMessage &message, bool post = false);
// Reads the header; *dataLength is the number of copy-data bytes that follow.
PLATFORM_WINDOWMESSAGE_EXPORT bool decodeRequestHeader(const QByteArray &header, PlatformWindowHandle *target,
                                                       PlatformWindowMessage *message, int *dataLength,
                                                       bool *post = nullptr);
PLATFORM_WINDOWMESSAGE_EXPORT QByteArray encodeReply(bool delivered, qint64 result);
PLATFORM_WINDOWMESSAGE_EXPORT bool decodeReply(const QByteArray &bytes, bool *delivered, qint64 *result);

// Empty when the runtime folder is unusable.
PLATFORM_WINDOWMESSAGE_EXPORT QString indexFolder();
PLATFORM_WINDOWMESSAGE_EXPORT QString socketPath(PlatformWindowHandle handle);
// Where the window's own server binds the same socket.
PLATFORM_WINDOWMESSAGE_EXPORT QString serverSocketPath(PlatformWindowHandle handle);
PLATFORM_WINDOWMESSAGE_EXPORT QString indexEntryPath(PlatformWindowHandle handle);

} // namespace PlatformMessageWire
