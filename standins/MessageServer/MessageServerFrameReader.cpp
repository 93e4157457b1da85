/*
 * Turns a byte stream into deciphered frames. append buffers the bytes and parses them at once,
 * and complete frames wait in m_ready until next takes them in order of arrival. m_error is both
 * the reason and the failed flag and is not reset, so next reports the failure once m_ready is
 * empty.
 */
#include "MessageServerFrameReader.h"

using namespace MessageServerFrame;

MessageServerFrameReader::MessageServerFrameReader(const MessageServerCipher &cipher)
    : m_cipher(cipher)
{
}

void MessageServerFrameReader::append(const char *data, int length)
{
    if (failed() || length <= 0)
        return;
    m_buffer.append(data, length);
    parse();
}

void MessageServerFrameReader::parse()
{
    while (!failed()) {
        const int available = m_buffer.size() - m_pos;
        if (available < LengthFieldSize)
            break;
        const quint32 c = readU32(m_buffer.constData() + m_pos);
        if (c == 0) {
            m_error = "C of 0";
        } else if (c > quint32(MaxCipherLength)) {
            m_error = "C over the bound";
        } else if (c % CipherBlock != 0) {
            m_error = "C not a multiple of 16";
        }
        if (failed())
            break;
        // available is at least 4 here, so the unsigned difference cannot wrap. An incomplete
        // frame stays in the buffer and its length is read again on the next append.
        if (quint32(available - LengthFieldSize) < c)
            break;
        Received frame;
        frame.cipherLength = int(c);
        const char *why = nullptr;
        if (!m_cipher.decrypt(m_buffer.constData() + m_pos + LengthFieldSize, int(c), &frame.body)) {
            m_error = "bad padding";
        } else if (!checkBody(frame.body, &frame.headerLength, &why)) {
            m_error = why;
        }
        if (failed())
            break;
        m_pos += LengthFieldSize + int(c);
        m_ready.push_back(std::move(frame));
    }
    if (failed()) {
        m_buffer.clear();
        m_pos = 0;
    } else if (m_pos > 0 && (m_pos == m_buffer.size() || m_pos > m_buffer.size() / 2)) {
        // Consumed bytes are removed only when they are all or more than half of the buffer, which
        // saves moving the rest after every small frame. With 60 of 150 bytes consumed m_pos stays
        // at 60; with 100 of 150 the buffer shrinks to 50.
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
}

MessageServerFrameReader::Status MessageServerFrameReader::next(Received *frame)
{
    if (!m_ready.empty()) {
        *frame = std::move(m_ready.front());
        m_ready.pop_front();
        return FrameReady;
    }
    return failed() ? Failed : NeedMore;
}
