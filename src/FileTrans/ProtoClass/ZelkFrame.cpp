/*
 * Builds, checks and enciphers the frames that carry messages between connections. A frame is a
 * 4-byte body length, a 2-byte header length, the encoded header and the raw payload, with both
 * numbers big-endian; an inner frame omits the body length, since the frame around it already
 * bounds it. On the way out, build is followed by encipher where a frame is to be enciphered; on
 * the way in, decipher restores the plain layout before parse or decode reads it. Both cipher
 * steps work in the frame's own buffer and rewrite its length field.
 */
#include "FileTrans/ProtoClass/ZelkFrame.h"

#include "FileTrans/ProtoClass/IZelkEvents.h"
#include "Cipher/ZelkEncryptUtils.h"
#include "FileTrans/ProtoClass/ZelkMessageCodec.h"

#include <QtEndian>

#include <exception>

namespace {

// Cipher block size in bytes; enciphered bodies are whole multiples of it.
constexpr int kCipherBlock = 16;

ZelkByteArrayPtr bigEndianBuffer()
{
    ZelkByteArrayPtr b = ZelkByteArrayPtr::create();
    b->setByteOrder(ZelkByteArray::BigEndian, ZelkByteArray::BigEndian);
    return b;
}

// A null payload is fine only with length 0, which build and buildInner pass on to append as a
// no-op.
bool validPayload(const char *payload, int payloadLength)
{
    return payloadLength >= 0 && (payloadLength == 0 || payload);
}

} // namespace

// Returns null when a part is too long or the payload is invalid. The header is checked first and
// the payload is compared with the space left, so the sum for bodyLength cannot overflow. A
// 10-byte header with 100 payload bytes gives a body of 112, as the header length field counts and
// the body length field does not.
ZelkByteArrayPtr ZelkFrame::build(const ZelkByteArray &header, const char *payload, int payloadLength)
{
    const int h = header.length();
    if (h > MaxHeaderLength || !validPayload(payload, payloadLength)
        || payloadLength > MaxPlainBodyLength - HeaderFieldSize - h)
        return {};
    ZelkByteArrayPtr frame = bigEndianBuffer();
    const int bodyLength = HeaderFieldSize + h + payloadLength;
    // Room for the padding block, should the frame be enciphered in place.
    if (!frame->reserve(LengthFieldSize + bodyLength + kCipherBlock))
        return {};
    frame->appendUInt32(quint32(bodyLength));
    frame->appendUInt16(quint16(h));
    frame->append(header.data(), h);
    frame->append(payload, payloadLength);
    return frame;
}

// Null also when the codec yields no header for this message and type.
ZelkByteArrayPtr ZelkFrame::build(const ZelkMessagePtr &message, Zelk::MSGType type,
                                  const char *payload, int payloadLength)
{
    const ZelkByteArrayPtr header = ZelkMessageCodec::encode(message, type);
    return header ? build(*header, payload, payloadLength) : ZelkByteArrayPtr();
}

ZelkByteArrayPtr ZelkFrame::buildInner(const ZelkMessagePtr &message, Zelk::MSGType type,
                                       const char *payload, int payloadLength)
{
    const ZelkByteArrayPtr header = ZelkMessageCodec::encode(message, type);
    if (!header)
        return {};
    const int h = header->length();
    // The inner frame rides in an outer frame that needs its own header.
    if (h > MaxHeaderLength || !validPayload(payload, payloadLength)
        || payloadLength > MaxPlainBodyLength - 2 * HeaderFieldSize - h)
        return {};
    ZelkByteArrayPtr inner = bigEndianBuffer();
    if (!inner->reserve(HeaderFieldSize + h + payloadLength))
        return {};
    inner->appendUInt16(quint16(h));
    inner->append(header->data(), h);
    inner->append(payload, payloadLength);
    return inner;
}

// Accepts data that runs on past the frame; frameLength tells the caller where the next one
// starts. The parts point into data and live no longer than it does. With parts null the call only
// checks the layout.
bool ZelkFrame::parse(const char *data, int length, Parts *parts)
{
    if (!data || length < LengthFieldSize + HeaderFieldSize)
        return false;
    const quint32 l = qFromBigEndian<quint32>(data);
    const quint16 h = qFromBigEndian<quint16>(data + LengthFieldSize);
    // These checks come before any conversion of l to int and keep the payload length from going
    // negative. With 20 bytes, l = 12 and h = 4, the payload is 6 bytes, frameLength is 16 and 4
    // bytes remain.
    if (l > quint32(MaxBodyLength) || l > quint32(length - LengthFieldSize)
        || h > MaxHeaderLength || quint32(h) + HeaderFieldSize > l)
        return false;
    if (parts) {
        parts->header = data + LengthFieldSize + HeaderFieldSize;
        parts->headerLength = h;
        parts->payload = parts->header + h;
        parts->payloadLength = int(l) - HeaderFieldSize - h;
        parts->frameLength = LengthFieldSize + int(l);
    }
    return true;
}

// Without a body length field, the whole of length counts as the frame, and the payload is
// whatever follows the header.
bool ZelkFrame::parseInner(const char *data, int length, Parts *parts)
{
    if (!data || length < HeaderFieldSize || length > MaxBodyLength)
        return false;
    const quint16 h = qFromBigEndian<quint16>(data);
    if (h > MaxHeaderLength || h > length - HeaderFieldSize)
        return false;
    if (parts) {
        parts->header = data + HeaderFieldSize;
        parts->headerLength = h;
        parts->payload = parts->header + h;
        parts->payloadLength = length - HeaderFieldSize - h;
        parts->frameLength = length;
    }
    return true;
}

// True means the frame was well formed, not that a message was delivered: the listener's own
// result is dropped.
bool ZelkFrame::decode(IZelkEvents *listener, qint64 context, const char *data, int length)
{
    Parts p;
    if (!listener || !parse(data, length, &p))
        return false;
    listener->decode(context, p.header, p.headerLength, p.payload, p.payloadLength);
    return true;
}

bool ZelkFrame::decodeInner(IZelkEvents *listener, qint64 context, const char *data, int length)
{
    Parts p;
    if (!listener || !parseInner(data, length, &p))
        return false;
    // A relay wraps one peer message; another exchange inside would let a
    // sender nest frames without end.
    ZelkMessageCodec::decode(listener, context, p.header, p.headerLength, p.payload, p.payloadLength,
                             ZelkMessageCodec::PeerMessagesOnly);
    return true;
}

// Takes exactly one plain frame, whose length field must match the rest of the buffer; trailing
// bytes make it fail.
bool ZelkFrame::encipher(ZelkByteArray &frame)
{
    if (frame.length() < LengthFieldSize)
        return false;
    const quint32 l = qFromBigEndian<quint32>(frame.data());
    if (l != quint32(frame.length() - LengthFieldSize) || l > quint32(MaxPlainBodyLength))
        return false;
    // In place: build() leaves room for the padding block.
    const int c = (int(l) / kCipherBlock + 1) * kCipherBlock;
    // The rounding adds between 1 and 16 bytes, a full block when the body already fits: 20
    // becomes 32 and 32 becomes 48. This also detaches shared storage, so body must be taken
    // afterwards.
    if (!frame.resize(LengthFieldSize + c))
        return false;
    unsigned char *body = reinterpret_cast<unsigned char *>(frame.data() + LengthFieldSize);
    ZelkEncryptUtils::Encrypt(body, l, body, unsigned(c));
    // The length field now counts the enciphered body, which is what decipher compares with the
    // buffer length.
    qToBigEndian<quint32>(quint32(c), frame.data());
    return true;
}

// Reverses encipher for exactly one frame. A body that is empty or not made of whole blocks is
// refused before any deciphering.
bool ZelkFrame::decipher(ZelkByteArray &frame)
{
    if (frame.length() < LengthFieldSize)
        return false;
    const quint32 c = qFromBigEndian<quint32>(frame.data());
    if (c != quint32(frame.length() - LengthFieldSize) || c == 0 || c % kCipherBlock != 0
        || c > quint32(MaxBodyLength))
        return false;
    // The padding is checked on the last two blocks first (the last one
    // chains on the one before), so that a refused frame stays unchanged;
    // then the frame is deciphered in place.
    const int tail = int(qMin<quint32>(c, 2 * kCipherBlock));
    // Holds the trial output, so the frame itself is only read at this stage. For a 48-byte body
    // the last 32 bytes are tried, starting at offset 16 of the body; a 16-byte body is tried
    // whole.
    unsigned char check[2 * kCipherBlock];
    try {
        ZelkEncryptUtils::Decrypt(reinterpret_cast<const unsigned char *>(frame.data()) + LengthFieldSize + c - tail,
                                  unsigned(tail), check, sizeof check);
    } catch (const std::exception &) {
        return false;
    }
    if (!frame.resize(frame.length())) // detaches shared storage
        return false;
    // Fetched only after the resize, which may have moved the data to a new array.
    unsigned char *body = reinterpret_cast<unsigned char *>(frame.data() + LengthFieldSize);
    quint64 l = 0;
    try {
        l = ZelkEncryptUtils::Decrypt(body, c, body, c);
    } catch (const std::exception &) {
        return false;
    }
    // Padding takes at least one byte, so the plain length must be below c. The check also keeps
    // the conversion of l to int in range.
    if (l >= c)
        return false;
    // Cuts off the padding and restores the plain length: 32 enciphered bytes holding 20 plain
    // ones leave a 24-byte frame whose length field says 20, as parse expects. Shrinking needs no
    // new storage here, so the result is not checked.
    frame.resize(LengthFieldSize + int(l));
    qToBigEndian<quint32>(quint32(l), frame.data());
    return true;
}
