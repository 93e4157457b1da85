#pragma once

#include "FileTrans/ProtoClass/ZelkByteArray.h"
#include "FileTrans/ProtoClass/ZelkMessageHandler.h"

// The frame of every link, all integers big-endian:
//   [u32 L][u16 H][H header bytes: the envelope][L - 2 - H payload bytes]
// L counts the bytes after its own field. On the server link the L bytes
// after the length field travel enciphered, and the length field holds the
// cipher length instead. A relayed peer message travels as the payload of an
// exchange frame in the inner form [u16 h][h header bytes][payload].
class ZelkFrame
{
public:
    static constexpr int LengthFieldSize = 4;
    static constexpr int HeaderFieldSize = 2;
    // Readers take H as a signed 16-bit number.
    static constexpr int MaxHeaderLength = 32767;
    // Bound on the length field as read from any link (L, or the cipher
    // length). A direct data frame fills at most 1 MiB; the margin on top
    // leaves room for peers that round differently.
    static constexpr int MaxBodyLength = 1048576 + 65536;
    // Bound on L for frames this side builds, so that even the enciphered
    // form (up to 16 bytes longer) stays within MaxBodyLength.
    static constexpr int MaxPlainBodyLength = MaxBodyLength - 16;

    // Where header and payload lie inside a frame (or inner frame); the
    // pointers point into the bytes that were parsed.
    struct Parts
    {
        const char *header = nullptr;
        int headerLength = 0;
        const char *payload = nullptr;
        int payloadLength = 0;
        // Bytes the frame occupies: 4 + L, or the whole inner frame.
        int frameLength = 0;
    };

    // [L][H][header][payload]. Null when the header is 32768 bytes or
    // longer or L would exceed MaxPlainBodyLength.
    static ZelkByteArrayPtr build(const ZelkByteArray &header, const char *payload = nullptr,
                                  int payloadLength = 0);
    // Encodes the message and builds its frame; null when either fails.
    static ZelkByteArrayPtr build(const ZelkMessagePtr &message, Zelk::MSGType type,
                                  const char *payload = nullptr, int payloadLength = 0);
    // [h][header][payload], the payload of an exchange frame.
    static ZelkByteArrayPtr buildInner(const ZelkMessagePtr &message, Zelk::MSGType type,
                                       const char *payload = nullptr, int payloadLength = 0);

    // Checks the layout of the frame at data (length bytes available, at
    // least 4 + L of them; bytes beyond the frame are not looked at) and
    // fills parts. False for a frame that breaks the layout or its bound.
    static bool parse(const char *data, int length, Parts *parts);
    // The same for an inner frame that fills all length bytes.
    static bool parseInner(const char *data, int length, Parts *parts);

    // parse, then the listener's decode. False when the layout is broken;
    // a header that does not parse is dropped by the codec as usual.
    static bool decode(IZelkEvents *listener, qint64 context, const char *data, int length);
    // For an inner frame only peer messages are delivered.
    static bool decodeInner(IZelkEvents *listener, qint64 context, const char *data, int length);

    // Enciphers the L bytes after the length field and puts the cipher
    // length C in that field. False, frame unchanged, when the frame's
    // length field does not match its size.
    static bool encipher(ZelkByteArray &frame);
    // The inverse: [C][cipher] back to [L][plain]. False, frame unchanged,
    // when C does not match the size, is not a whole number of blocks, or the
    // padding is invalid. The connection closes on false.
    static bool decipher(ZelkByteArray &frame);
};
