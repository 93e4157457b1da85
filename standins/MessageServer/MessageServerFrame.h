#pragma once

#include <QByteArray>

// The frame as the server builds and takes it apart, big-endian:
//   plain     [u32 L][u16 H][H header bytes][L - 2 - H payload bytes]
//   on a link [u32 C][C bytes: AES-CBC of the L bytes after the length field]
//   relayed   [u16 h][h inner header bytes][inner payload]  (an exchange payload)
namespace MessageServerFrame {

constexpr int LengthFieldSize = 4;
constexpr int HeaderFieldSize = 2;
// H is read as a signed 16-bit number by the clients.
constexpr int MaxHeaderLength = 32767;
// C of a received frame: whole blocks, at most this many bytes.
constexpr int MaxCipherLength = 256 * 1024;
constexpr int CipherBlock = 16;
// The largest relayed inner frame (the clients send at most 200,000).
constexpr int MaxInnerLength = 200000;

// A received frame after deciphering: body holds the L bytes after the
// length field.
struct Received
{
    int cipherLength = 0; // C; 0 for a clear frame
    QByteArray body;
    int headerLength = 0; // H

    int plainLength() const { return body.size(); }
    QByteArray header() const { return body.mid(HeaderFieldSize, headerLength); }
    QByteArray payload() const { return body.mid(HeaderFieldSize + headerLength); }
    // The payload without a copy; valid while body lives unchanged.
    QByteArray payloadView() const
    {
        return QByteArray::fromRawData(body.constData() + HeaderFieldSize + headerLength, payloadLength());
    }
    int payloadLength() const { return body.size() - HeaderFieldSize - headerLength; }
};

// [L][H][header][payload]; empty when the header does not fit H or the
// frame would not fit a link.
QByteArray build(const QByteArray &header, const QByteArray &payload = QByteArray());

// Checks the layout of an L-byte body ([H][header][payload]): 2 <= L,
// H <= MaxHeaderLength, 2 + H <= L. Sets *headerLength.
bool checkBody(const QByteArray &body, int *headerLength, const char **why);

// Checks a relayed inner frame: 2 <= length <= MaxInnerLength and h within
// it. Sets *innerHeaderLength.
bool checkInner(const QByteArray &inner, int *innerHeaderLength, const char **why);

quint32 readU32(const char *p);
quint16 readU16(const char *p);
void appendU32(QByteArray *out, quint32 v);
void appendU16(QByteArray *out, quint16 v);

} // namespace MessageServerFrame
