#pragma once

#include "FileTrans/ProtoClass/ZelkByteArray.h"
#include "FileTrans/ProtoClass/ZelkFrame.h"

#include <QByteArray>

#include <deque>

// Splits a received byte stream into frames, 4 + L bytes each, however the
// bytes are cut across reads. The length field is checked against a bound
// before anything is allocated; a frame over the bound (or under the two
// bytes every frame needs) puts the reader into the failed state, in which
// it takes no more bytes and the connection is to be closed. Frames that
// were complete before the bad length are still handed out.
//
//   reader.append(socket->readAll());
//   ZelkByteArray frame;
//   while (reader.next(&frame) == ZelkFrameReader::FrameReady)
//       handle(frame);
//   if (reader.failed())
//       close();
class ZelkFrameReader
{
public:
    enum Status { NeedMore, FrameReady, Failed };
    enum Error { NoError, FrameTooLong, FrameTooShort };

    explicit ZelkFrameReader(int maxBodyLength = ZelkFrame::MaxBodyLength);

    void append(const char *data, int length);
    void append(const QByteArray &bytes) { append(bytes.constData(), bytes.size()); }

    // Moves the next complete frame (length field included, big-endian
    // orders) into frame.
    Status next(ZelkByteArray *frame);

    bool failed() const { return m_error != NoError; }
    Error error() const { return m_error; }
    // Bytes of the frame that is still incomplete.
    int bufferedBytes() const { return m_partial.length(); }
    // Back to an empty reader, e.g. after a reconnect.
    void reset();

private:
    int m_maxBodyLength;
    ZelkByteArray m_partial;
    int m_expected = 0; // 4 + L once the length field is complete, else 0
    std::deque<ZelkByteArray> m_ready;
    Error m_error = NoError;
};
