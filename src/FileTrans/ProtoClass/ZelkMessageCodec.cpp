/*
 * Turns typed messages into serialized envelopes and back, leaving the place of a message and its
 * receiver to the handler found in the registry. encode packs, stamps the type and serializes.
 * decode parses, filters by type and dispatches to the listener before it returns.
 */
#include "FileTrans/ProtoClass/ZelkMessageCodec.h"

#include "FileTrans/ProtoClass/ZelkMessageRegistry.h"

#include <QDebug>

ZelkByteArrayPtr ZelkMessageCodec::encode(const ZelkMessagePtr &message, Zelk::MSGType type)
{
    ZelkEnvelopePtr envelope = ZelkEnvelopePtr::create();
    // A type without a handler still encodes, as an envelope that holds the type alone.
    if (const ZelkMessageHandler *handler = ZelkMessageRegistry::handler(type)) {
        if (!handler->pack(envelope, message)) {
            qWarning() << "ZelkMessageCodec: message does not match type" << int(type);
            return {};
        }
    }
    envelope->set_msgtype(type);

    const size_t size = envelope->ByteSizeLong();
    ZelkByteArrayPtr bytes = ZelkByteArrayPtr::create();
    // The size is checked as size_t first, so the cast to int cannot overflow.
    if (size > size_t(ZelkByteArray::MaxLength) || !bytes->resize(int(size)))
        return {};
    if (size > 0 && !envelope->SerializePartialToArray(bytes->data(), int(size)))
        return {};
    return bytes;
}

bool ZelkMessageCodec::decode(IZelkEvents *listener, qint64 context, const char *header,
                              int headerLength, const char *data, int dataLength, Accept accept)
{
    if (!listener || headerLength < 0 || (headerLength > 0 && !header) || dataLength < 0
        || (dataLength > 0 && !data))
        return false;

    ZelkEnvelopePtr envelope = ZelkEnvelopePtr::create();
    if (!envelope->ParsePartialFromArray(header, headerLength))
        return false;
    const Zelk::MSGType type = envelope->msgtype();
    // The test goes by enum number, so any type numbered between these two counts as a peer
    // message.
    if (accept == PeerMessagesOnly
        && (type < Zelk::TYPE_VERIFY_REQUEST || type > Zelk::TYPE_TRANSFERFILEBROKEN_RESPONSE))
        return false;
    const ZelkMessageHandler *handler = ZelkMessageRegistry::handler(type);
    if (!handler)
        return false;
    handler->dispatch(listener, context, envelope, dataLength > 0 ? data : nullptr, dataLength);
    return true;
}
