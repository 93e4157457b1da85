/*
 * Decodes a chunked body with a state machine that takes one byte per step, except in the data
 * state, which hands whole runs to the sink. The members keep its place between calls to feed, so
 * a size, a line end or a data run may be cut at any point. A chunk goes from size line to data to
 * closing line end and back, until a size of 0 ends the decoding.
 */
#include "Download/ChunkedDecoder.h"

namespace tvd {

namespace {
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

ChunkedDecoder::Result ChunkedDecoder::feed(const char *data, size_t length, const Sink &sink, size_t *consumed)
{
    size_t i = 0;
    // i has not moved past the cause yet, so *consumed stops at the refused byte, or at the start
    // of the run the sink refused.
    auto fail = [&]() {
        m_state = State::Error;
        if (consumed)
            *consumed = i;
        return Result::Error;
    };
    while (i < length && m_state != State::Done && m_state != State::Error) {
        const char c = data[i];
        switch (m_state) {
        case State::SizeDigits: {
            const int h = hexValue(c);
            if (h >= 0) {
                // Checked before the multiplication: 15 hex digits stay below 2^60, so m_remaining
                // cannot overflow. "1a" gives 1, then 1 * 16 + 10 = 26. Leading zeros count as
                // digits too.
                if (++m_digits > MaxSizeDigits)
                    return fail();
                m_remaining = m_remaining * 16 + uint64_t(h);
            } else if (m_digits == 0) {
                return fail();
            } else if (c == '\r') {
                m_state = State::SizeLf;
            } else if (c == ';' || c == ' ' || c == '\t') {
                m_state = State::SizeRest;
            } else {
                return fail();
            }
            if (++m_lineLength > MaxSizeLine)
                return fail();
            ++i;
            break;
        }
        case State::SizeRest:
            if (c == '\r')
                m_state = State::SizeLf;
            else if (c == '\n')
                return fail();
            if (++m_lineLength > MaxSizeLine)
                return fail();
            ++i;
            break;
        case State::SizeLf:
            if (c != '\n')
                return fail();
            ++i;
            m_digits = 0;
            m_lineLength = 0;
            // Data is entered only with bytes left to take, and it leaves m_remaining at 0, from
            // which the next size is built up.
            m_state = m_remaining == 0 ? State::Done : State::Data;
            break;
        case State::Data: {
            const size_t avail = length - i;
            const size_t take = m_remaining < avail ? size_t(m_remaining) : avail;
            if (sink && !sink(data + i, take))
                return fail();
            i += take;
            m_remaining -= take;
            if (m_remaining == 0)
                m_state = State::DataCr;
            break;
        }
        case State::DataCr:
            if (c != '\r')
                return fail();
            ++i;
            m_state = State::DataLf;
            break;
        case State::DataLf:
            if (c != '\n')
                return fail();
            ++i;
            m_state = State::SizeDigits;
            break;
        case State::Done:
        case State::Error:
            break;
        }
    }
    if (consumed)
        *consumed = i;
    if (m_state == State::Done)
        return Result::Done;
    if (m_state == State::Error)
        return Result::Error;
    return Result::NeedMore;
}

} // namespace tvd
