#pragma once

#include "FileTrans/ProtoClass/ZelkByteArray.h"
#include "FileTrans/ProtoClass/ZelkFrame.h"

#include <QByteArray>

#include <deque>
#include <functional>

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
//
// Streaming (plain peer link only): with a payload filter set, the header
// of every frame is checked as soon as it is complete (H below 32768, L at
// least 2 + H) and shown to the filter; when the filter takes the frame, its
// payload is not collected but handed out piece by piece, as the bytes
// arrive, and the frame itself follows as header only ([2 + H][H][header]).
// A piece points into the bytes of the last append and is valid until the
// next one. Pieces and frames come out of next() in stream order.
class ZelkFrameReader
{
public:
    enum Status { NeedMore, FrameReady, Failed, PayloadPiece };
    enum Error { NoError, FrameTooLong, FrameTooShort, BadHeader };

    struct Piece
    {
        const char *data = nullptr;
        int length = 0;
    };
    using PayloadFilter = std::function<bool(const char *header, int headerLength)>;

    explicit ZelkFrameReader(int maxBodyLength = ZelkFrame::MaxBodyLength);

    void append(const char *data, int length);
    void append(const QByteArray &bytes) { append(bytes.constData(), bytes.size()); }

    // Moves the next complete frame (length field included, big-endian
    // orders) into frame. The storage frame held before is kept for a
    // later frame.
    Status next(ZelkByteArray *frame);
    // The same, with payload pieces of streamed frames in piece.
    Status next(ZelkByteArray *frame, Piece *piece);

    // Takes a frame the caller is done with as storage for a later frame,
    // so that a stream of large frames is read without allocating anew.
    void recycle(ZelkByteArray *frame);

    void setPayloadFilter(PayloadFilter filter) { m_filter = std::move(filter); }

    bool failed() const { return m_error != NoError; }
    Error error() const { return m_error; }
    // Bytes of the frame that is still incomplete.
    int bufferedBytes() const { return m_partial.length(); }
    // Back to an empty reader, e.g. after a reconnect.
    void reset();

private:
    struct Item
    {
        ZelkByteArray frame;
        Piece piece; // a payload piece when piece.data is set
    };
    void finishFrame();

    int m_maxBodyLength;
    ZelkByteArray m_partial;
    // Storage of a frame the caller handed back (through next's swap),
    // kept for the next frame instead of allocating anew.
    ZelkByteArray m_spare;
    int m_expected = 0; // 4 + L once the length field is complete, else 0
    std::deque<Item> m_ready;
    PayloadFilter m_filter;
    bool m_headerChecked = false;
    bool m_streaming = false;
    int m_streamed = 0; // payload bytes handed out of the frame being read
    Error m_error = NoError;
};
