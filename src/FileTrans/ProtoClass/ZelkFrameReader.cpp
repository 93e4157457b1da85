#include "FileTrans/ProtoClass/ZelkFrameReader.h"

#include <algorithm>

ZelkFrameReader::ZelkFrameReader(int maxBodyLength)
    : m_maxBodyLength(std::min(std::max(maxBodyLength, 0), ZelkFrame::MaxBodyLength))
{
    m_partial.setByteOrder(ZelkByteArray::BigEndian, ZelkByteArray::BigEndian);
}

void ZelkFrameReader::append(const char *data, int length)
{
    while (!failed() && data && length > 0) {
        if (m_expected == 0) {
            const int take = std::min(length, ZelkFrame::LengthFieldSize - m_partial.length());
            m_partial.append(data, take);
            data += take;
            length -= take;
            if (m_partial.length() < ZelkFrame::LengthFieldSize)
                return;
            const quint32 l = m_partial.readUInt32(0);
            if (l > quint32(m_maxBodyLength)) {
                m_error = FrameTooLong;
                break;
            }
            if (l < quint32(ZelkFrame::HeaderFieldSize)) {
                m_error = FrameTooShort;
                break;
            }
            m_expected = ZelkFrame::LengthFieldSize + int(l);
            // One allocation for the whole frame instead of growth steps.
            if (!m_partial.reserve(m_expected)) {
                m_error = FrameTooLong;
                break;
            }
        }
        const int take = std::min(length, m_expected - m_partial.length());
        m_partial.append(data, take);
        data += take;
        length -= take;
        if (m_partial.length() == m_expected) {
            m_ready.push_back(m_partial);
            m_partial = ZelkByteArray();
            m_partial.setByteOrder(ZelkByteArray::BigEndian, ZelkByteArray::BigEndian);
            m_expected = 0;
        }
    }
    if (failed())
        m_partial.clear();
}

ZelkFrameReader::Status ZelkFrameReader::next(ZelkByteArray *frame)
{
    if (!m_ready.empty()) {
        if (frame)
            frame->swap(m_ready.front());
        m_ready.pop_front();
        return FrameReady;
    }
    return failed() ? Failed : NeedMore;
}

void ZelkFrameReader::reset()
{
    m_partial.clear();
    m_expected = 0;
    m_ready.clear();
    m_error = NoError;
}
