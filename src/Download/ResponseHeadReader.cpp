/*
 * Gathers a reply header from pieces and remembers where it ends. Once complete or too large,
 * further pieces are ignored until clear is called.
 */
#include "Download/ResponseHeadReader.h"

#include "Download/HttpResponseHeader.h"

namespace tvd {

ResponseHeadReader::State ResponseHeadReader::feed(const char *data, size_t length)
{
    if (m_state != State::NeedMore || !data || length == 0)
        return m_state;
    // Search the new bytes and the three before them.
    const size_t from = m_bytes.size() > 3 ? m_bytes.size() - 3 : 0;
    m_bytes.append(data, length);
    const size_t end = HttpResponseHeader::findEnd(m_bytes.data() + from, m_bytes.size() - from);
    if (end != 0) {
        // end counts from the search start: with 10 bytes held, from is 7, and a final "\n" gives
        // 7 + 4 = 11.
        m_headerLength = from + end;
        m_state = m_headerLength > HttpResponseHeader::MaxHeaderBytes ? State::TooLarge : State::Complete;
    } else if (m_bytes.size() > HttpResponseHeader::MaxHeaderBytes) {
        m_state = State::TooLarge;
    }
    return m_state;
}

void ResponseHeadReader::clear()
{
    m_bytes.clear();
    m_headerLength = 0;
    m_state = State::NeedMore;
}

} // namespace tvd
