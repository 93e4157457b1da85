#pragma once

#include "FileTrans/ProtoClass/ZelkByteArray.h"
#include "FileTrans/ProtoClass/ZelkMessageHandler.h"

// Builds the serialized envelope of a typed message (the header of a frame)
// and parses an envelope back into a typed message for a listener. Touches
// no socket and keeps no state; safe from several threads at once.
class ZelkMessageCodec
{
public:
    enum Accept {
        AnyMessage,
        // Only the peer messages (TYPE_VERIFY_REQUEST to
        // TYPE_TRANSFERFILEBROKEN_RESPONSE): what a relay inner frame holds.
        PeerMessagesOnly
    };

    // The envelope bytes and nothing else. Null when the message is not of
    // the class that the type names. Required fields are not checked.
    static ZelkByteArrayPtr encode(const ZelkMessagePtr &message, Zelk::MSGType type);

    // Parses the header leniently (required fields not enforced) and calls
    // the listener operation of its type with the message and, where the
    // operation takes one, the payload. A header that does not parse, or a
    // type without a handler, is dropped; an absent or unknown type reads as
    // TYPE_LOGIN_REQUEST. Returns whether a message was delivered.
    static bool decode(IZelkEvents *listener, qint64 context, const char *header, int headerLength,
                       const char *data, int dataLength, Accept accept = AnyMessage);
};
