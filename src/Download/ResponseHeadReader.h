#pragma once

#include <cstddef>
#include <string>

namespace tvd {

// Collects received pieces until the blank line that ends a reply header,
// within the header size bound. Pieces may split anywhere, the "\r\n\r\n"
// included.
class ResponseHeadReader
{
public:
    enum class State { NeedMore, Complete, TooLarge };

    State feed(const char *data, size_t length);
    State state() const { return m_state; }
    // All bytes received: the header, then the first body bytes.
    const std::string &bytes() const { return m_bytes; }
    // Header length through the blank line (0 until Complete).
    size_t headerLength() const { return m_headerLength; }
    void clear();

private:
    std::string m_bytes;
    size_t m_headerLength = 0;
    State m_state = State::NeedMore;
};

} // namespace tvd
