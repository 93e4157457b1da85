/*
 * Lays out clear frames and checks the layout of received ones. build writes a frame through the
 * two appenders, and the two check functions take a block that is already cut out and report its
 * header length only when that header fits inside. Nothing here keeps state. A refusal is an empty
 * array from build, or false with a constant text in *why from the checks.
 */
#include "MessageServerFrame.h"

namespace MessageServerFrame {

quint32 readU32(const char *p)
{
    // Read as unsigned: where char is signed, a byte of 0xFF would widen to -1 and fill the upper
    // bits of the result.
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

quint16 readU16(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint16((u[0] << 8) | u[1]);
}

void appendU32(QByteArray *out, quint32 v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out->append(b, 4);
}

void appendU16(QByteArray *out, quint16 v)
{
    const char b[2] = {char(v >> 8), char(v)};
    out->append(b, 2);
}

QByteArray build(const QByteArray &header, const QByteArray &payload)
{
    // L counts the H field but not itself: a header of 10 and a payload of 20 bytes give L = 32
    // and a frame of 36 bytes.
    const qint64 body = qint64(HeaderFieldSize) + header.size() + payload.size();
    // Enciphering adds up to one block; the result must still be readable.
    if (header.size() > MaxHeaderLength || body + CipherBlock > MaxCipherLength)
        return QByteArray();
    QByteArray frame;
    // Room for the padding block: the frame is enciphered in place.
    frame.reserve(int(LengthFieldSize + body + CipherBlock));
    appendU32(&frame, quint32(body));
    appendU16(&frame, quint16(header.size()));
    frame.append(header);
    frame.append(payload);
    return frame;
}

bool checkBody(const QByteArray &body, int *headerLength, const char **why)
{
    if (body.size() < HeaderFieldSize) {
        *why = "L below 2";
        return false;
    }
    // h comes from an unsigned read, 0 to 65535, so it is never negative and the sum below cannot
    // overflow.
    const int h = readU16(body.constData());
    if (h > MaxHeaderLength) {
        *why = "H of 32768 or more";
        return false;
    }
    if (HeaderFieldSize + h > body.size()) {
        *why = "L below 2 + H";
        return false;
    }
    *headerLength = h;
    return true;
}

bool checkInner(const QByteArray &inner, int *innerHeaderLength, const char **why)
{
    if (inner.size() > MaxInnerLength) {
        *why = "inner frame over 200000 bytes";
        return false;
    }
    if (inner.size() < HeaderFieldSize) {
        *why = "inner frame without h";
        return false;
    }
    // Only the size of the block limits h here; MaxHeaderLength is not applied as it is in
    // checkBody.
    const int h = readU16(inner.constData());
    if (HeaderFieldSize + h > inner.size()) {
        *why = "inner h beyond the payload";
        return false;
    }
    *innerHeaderLength = h;
    return true;
}

} // namespace MessageServerFrame
