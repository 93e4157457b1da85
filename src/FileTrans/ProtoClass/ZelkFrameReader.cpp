/*
 * Cuts a byte stream into length-prefixed frames as a state machine that can stop at any byte and
 * resume with the next append. append gathers the length field, then, with a filter set, the
 * header, and then the payload, either into m_partial or as pieces queued straight from the input.
 * finishFrame queues the completed frame in m_ready and prepares the buffer for the next one,
 * while next drains that queue from the front. An error stops the intake but leaves the queue
 * alone, so next reports Failed only once the queue is empty.
 */
#include "FileTrans/ProtoClass/ZelkFrameReader.h"

#include <algorithm>

ZelkFrameReader::ZelkFrameReader(int maxBodyLength)
    : m_maxBodyLength(std::min(std::max(maxBodyLength, 0), ZelkFrame::MaxBodyLength))
{
    m_partial.setByteOrder(ZelkByteArray::BigEndian, ZelkByteArray::BigEndian);
}

void ZelkFrameReader::finishFrame()
{
    Item item;
    if (m_streaming) {
        // Header only; the payload went out in pieces.
        const int h = m_partial.readUInt16(ZelkFrame::LengthFieldSize);
        // L is rewritten to cover only what m_partial holds: with H = 10 and 500 payload bytes it
        // goes from 512 to 12, and the 16 queued bytes form a complete frame.
        const quint32 l = quint32(ZelkFrame::HeaderFieldSize + h);
        const char be[4] = {char(l >> 24), char(l >> 16), char(l >> 8), char(l)};
        m_partial.replace(0, be, 4);
    }
    item.frame = m_partial;
    m_ready.push_back(item);
    m_partial = ZelkByteArray();
    // m_partial was just emptied, so the swap takes over the spare storage and leaves m_spare
    // empty. resize(0) then drops old bytes, because append measures its progress by
    // m_partial.length().
    m_partial.swap(m_spare);
    m_partial.resize(0);
    m_partial.setByteOrder(ZelkByteArray::BigEndian, ZelkByteArray::BigEndian);
    m_expected = 0;
    m_headerChecked = false;
    m_streaming = false;
    m_streamed = 0;
}

void ZelkFrameReader::append(const char *data, int length)
{
    constexpr int Prefix = ZelkFrame::LengthFieldSize + ZelkFrame::HeaderFieldSize;
    while (!failed() && data && length > 0) {
        if (m_expected == 0) {
            const int take = std::min(length, ZelkFrame::LengthFieldSize - m_partial.length());
            m_partial.append(data, take);
            data += take;
            length -= take;
            if (m_partial.length() < ZelkFrame::LengthFieldSize)
                return;
            const quint32 l = m_partial.readUInt32(0);
            // Compared unsigned and before the cast to int below, since a length such as
            // 0xFFFFFFFF would turn negative and pass a signed test.
            if (l > quint32(m_maxBodyLength)) {
                m_error = FrameTooLong;
                break;
            }
            if (l < quint32(ZelkFrame::HeaderFieldSize)) {
                m_error = FrameTooShort;
                break;
            }
            m_expected = ZelkFrame::LengthFieldSize + int(l);
            // One allocation for the whole frame instead of growth steps;
            // a streamed frame never grows beyond its header.
            if (!m_filter && !m_partial.reserve(m_expected)) {
                m_error = FrameTooLong;
                break;
            }
        }
        if (m_filter && !m_headerChecked) {
            // Collect [L][H][header] before deciding how the payload goes.
            int want = Prefix;
            // The target grows once H is known: with H = 10 the first pass gathers up to 6 bytes
            // and the next one up to 16.
            if (m_partial.length() >= Prefix)
                want = Prefix + int(m_partial.readUInt16(ZelkFrame::LengthFieldSize));
            if (m_partial.length() < Prefix || m_partial.length() < want) {
                const int take = std::min(length, want - m_partial.length());
                m_partial.append(data, take);
                data += take;
                length -= take;
                if (m_partial.length() < Prefix)
                    continue;
                const int h = m_partial.readUInt16(ZelkFrame::LengthFieldSize);
                // L has to cover the H field and the header, which also keeps payloadLength below
                // from going negative.
                if (h > ZelkFrame::MaxHeaderLength || m_expected - ZelkFrame::LengthFieldSize < 2 + h) {
                    m_error = BadHeader;
                    break;
                }
                if (m_partial.length() < Prefix + h)
                    continue;
            }
            const int h = m_partial.readUInt16(ZelkFrame::LengthFieldSize);
            m_headerChecked = true;
            m_streaming = m_filter(static_cast<const ZelkByteArray &>(m_partial).data() + Prefix, h);
            if (!m_streaming && !m_partial.reserve(m_expected)) {
                m_error = FrameTooLong;
                break;
            }
            if (m_partial.length() == m_expected) {
                finishFrame(); // no payload at all
                continue;
            }
        }
        if (m_streaming) {
            // m_partial keeps its header length while streaming, so this value is the same on each
            // pass and m_streamed alone carries the progress across appends.
            const int payloadLength = m_expected - m_partial.length();
            const int take = std::min(length, payloadLength - m_streamed);
            if (take > 0) {
                Item item;
                item.piece.data = data;
                item.piece.length = take;
                m_ready.push_back(item);
            }
            data += take;
            length -= take;
            m_streamed += take;
            if (m_streamed == payloadLength)
                finishFrame();
            continue;
        }
        const int take = std::min(length, m_expected - m_partial.length());
        m_partial.append(data, take);
        data += take;
        length -= take;
        if (m_partial.length() == m_expected)
            finishFrame();
    }
    if (failed())
        m_partial.clear();
}

ZelkFrameReader::Status ZelkFrameReader::next(ZelkByteArray *frame)
{
    return next(frame, nullptr);
}

ZelkFrameReader::Status ZelkFrameReader::next(ZelkByteArray *frame, Piece *piece)
{
    while (!m_ready.empty()) {
        Item &item = m_ready.front();
        if (item.piece.data) {
            // Copied out first, since item refers to the queue entry that pop_front destroys.
            const Piece p = item.piece;
            m_ready.pop_front();
            if (!piece)
                continue; // a caller without pieces gets the frames only
            *piece = p;
            return PayloadPiece;
        }
        if (frame) {
            // After the swap item.frame holds the caller's previous storage, which recycle may
            // keep.
            frame->swap(item.frame);
            recycle(&item.frame);
        }
        m_ready.pop_front();
        return FrameReady;
    }
    return failed() ? Failed : NeedMore;
}

void ZelkFrameReader::recycle(ZelkByteArray *frame)
{
    // Shared storage is refused because the next frame is written into it. The larger buffer wins,
    // and the caller is left with the old spare.
    if (frame && frame->isDetached() && frame->capacity() > m_spare.capacity())
        m_spare.swap(*frame);
}

// The length bound and the payload filter survive a reset; queued frames and pieces are dropped.
void ZelkFrameReader::reset()
{
    m_partial.clear();
    m_spare.clear();
    m_expected = 0;
    m_ready.clear();
    m_error = NoError;
    m_headerChecked = false;
    m_streaming = false;
    m_streamed = 0;
}
