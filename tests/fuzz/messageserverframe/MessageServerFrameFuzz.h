#pragma once

#include "MessageServerCipher.h"
#include "MessageServerFrame.h"
#include "MessageServerFrameReader.h"

#include "Base/ZelkConstants.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// Drives the message server's frame reader as a link does, on hostile
// bytes. The first input byte sets the read size; bit 0 of the second says
// how the rest is read: as the link's bytes themselves, or as plain bodies
// ([u16 n][n bytes] each) that are enciphered first, so that the checks
// behind the cipher are reached. Every frame's payload is also taken as a
// relayed inner frame. Shared by the libFuzzer target and the stand-in's
// unit test.
namespace MessageServerFrameFuzz {

inline MessageServerCipher defaultCipher()
{
    return MessageServerCipher(QByteArray::fromHex(ZelkFrameCipherSettings::DefaultKeyHex.toLatin1()),
                               QByteArray::fromHex(ZelkFrameCipherSettings::DefaultIvHex.toLatin1()));
}

// Returns the number of frames read; stops where the link would close.
inline int run(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int readSize = 1 + data[0];
    const bool encipher = data[1] & 1;
    const QByteArray rest(reinterpret_cast<const char *>(data + 2), int(size - 2));
    static const MessageServerCipher cipher = defaultCipher();

    QByteArray stream;
    if (encipher) {
        int at = 0;
        while (at + 2 <= rest.size()) {
            const int n = qMin(int(MessageServerFrame::readU16(rest.constData() + at)), rest.size() - at - 2);
            const QByteArray sealed = cipher.encrypt(rest.constData() + at + 2, n);
            MessageServerFrame::appendU32(&stream, quint32(sealed.size()));
            stream += sealed;
            at += 2 + n;
        }
    } else {
        stream = rest;
    }

    MessageServerFrameReader reader(cipher);
    int frames = 0;
    for (int at = 0; at < stream.size(); at += readSize) {
        reader.append(stream.constData() + at, qMin(readSize, stream.size() - at));
        MessageServerFrame::Received frame;
        while (reader.next(&frame) == MessageServerFrameReader::FrameReady) {
            ++frames;
            const QByteArray payload = frame.payload();
            int innerHeader = 0;
            const char *why = nullptr;
            if (MessageServerFrame::checkInner(payload, &innerHeader, &why))
                frames += innerHeader > payload.size() ? 1000 : 0; // never: h lies within the frame
        }
        if (reader.failed())
            break;
    }
    return frames;
}

} // namespace MessageServerFrameFuzz
