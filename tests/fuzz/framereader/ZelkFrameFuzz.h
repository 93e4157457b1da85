#pragma once

#include "FileTrans/ProtoClass/IZelkEvents.h"
#include "FileTrans/ProtoClass/ZelkFrame.h"
#include "FileTrans/ProtoClass/ZelkFrameReader.h"

#include <cstddef>
#include <cstdint>

// Drives the frame reader as a connection does, on hostile bytes. The first
// input byte sets the read size, the second whether frames after the first
// are enciphered (server link) and which bound the reader applies; the rest
// is the stream. Shared by the libFuzzer target and the fixture test.
namespace ZelkFrameFuzz {

class Listener : public IZelkEvents
{
public:
    size_t touched = 0;

    void onDataExchangeRequest(qint64 context, const Zelk::DataExchange_Request &m, const char *data,
                               int length) override
    {
        touched += m.ByteSizeLong();
        ZelkFrame::decodeInner(this, context, data, length);
    }
    void onDataExchangeResponse(qint64 context, const Zelk::DataExchange_Response &m, const char *data,
                                int length) override
    {
        touched += m.ByteSizeLong();
        ZelkFrame::decodeInner(this, context, data, length);
    }
    void onTransferFileDataRequest(qint64, const Zelk::p2p_TransferFileData_Request &m, const char *data,
                                   int length) override
    {
        // Reads every payload byte, so a pointer past the frame shows.
        for (int i = 0; i < length; ++i)
            touched += static_cast<unsigned char>(data[i]);
        touched += m.ByteSizeLong();
    }
    void onSendFileRequest(qint64, const Zelk::p2p_SendFile_Request &m, const char *, int) override
    {
        for (const auto &f : m.fileinfor())
            touched += f.infoname().size();
    }
    void onIpResponse(qint64, const Zelk::IP_Response &m) override
    {
        touched += size_t(m.ipinfo_size());
    }
};

// Returns the number of frames decoded; stops where a connection would
// close (bad length, failed decipher, broken layout).
inline int run(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int readSize = 1 + data[0];
    const bool enciphered = data[1] & 1;
    const int bound = (data[1] & 2) ? ZelkFrame::MaxBodyLength : 512;
    data += 2;
    size -= 2;

    ZelkFrameReader reader(bound);
    Listener listener;
    int frames = 0;
    while (size > 0) {
        const int n = int(size < size_t(readSize) ? size : size_t(readSize));
        reader.append(reinterpret_cast<const char *>(data), n);
        data += n;
        size -= size_t(n);
        ZelkByteArray frame;
        while (reader.next(&frame) == ZelkFrameReader::FrameReady) {
            if (enciphered && frames > 0 && !ZelkFrame::decipher(frame))
                return frames;
            if (!ZelkFrame::decode(&listener, 1, frame.data(), frame.length()))
                return frames;
            ++frames;
        }
        if (reader.failed())
            return frames;
    }
    return frames;
}

} // namespace ZelkFrameFuzz
