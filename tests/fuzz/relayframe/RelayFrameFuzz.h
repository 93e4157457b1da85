#pragma once

#include "FileTrans/Connection/ZelkRelayConnection.h"
#include "FileTrans/ProtoClass/ZelkMessageCodec.h"
#include "FileTrans/Connection/ZelkTCPTransferClientEvents.h"

#include <cstddef>
#include <cstdint>

// Takes arbitrary bytes as a peer frame relayed by the message server (the
// payload of an exchange response), as the server link does: the frame is
// checked, then its message goes to the relay's listener, peer messages
// only. Shared by the libFuzzer target and the relay's unit test.
namespace RelayFrameFuzz {

// Returns the relayed message's type, or -1 when the check ends the relay.
inline int run(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    const int length = size > size_t(ZelkRelayConnection::RelayChunk) + 1 ? ZelkRelayConnection::RelayChunk + 1 : int(size);
    ZelkFrame::Parts inner;
    int type = -1;
    if (ZelkRelayConnection::checkRelayedFrame(bytes, length, &inner, &type))
        return -1;
    // What the check passed lies within the bytes given.
    if (inner.header < bytes || inner.header + inner.headerLength > bytes + length
        || (inner.payloadLength > 0
            && (inner.payload < bytes || inner.payload + inner.payloadLength > bytes + length)))
        __builtin_trap();
    ZelkTCPTransferClientEvents events;
    ZelkMessageCodec::decode(&events, 1, inner.header, inner.headerLength, inner.payload, inner.payloadLength,
                             ZelkMessageCodec::PeerMessagesOnly);
    return type;
}

} // namespace RelayFrameFuzz
