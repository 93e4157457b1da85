#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tvd {

// Incremental decoder of the chunked transfer coding. Input may be split
// anywhere; data bytes go to the sink in order, straight from the input.
// Size lines are bounded, sizes cannot overflow, and the "\r\n" after the
// data is required. Decoding ends at the size-0 chunk (trailers are not
// read).
class ChunkedDecoder
{
public:
    enum class Result { NeedMore, Done, Error };
    // Returns false to stop (for instance a failed write).
    using Sink = std::function<bool(const char *data, size_t length)>;

    static constexpr size_t MaxSizeLine = 4096;
    static constexpr int MaxSizeDigits = 15;

    // Consumes bytes; *consumed tells how many (bytes after the end stay
    // unread). Error is final.
    Result feed(const char *data, size_t length, const Sink &sink, size_t *consumed = nullptr);
    bool isDone() const { return m_state == State::Done; }
    bool hasError() const { return m_state == State::Error; }

private:
    enum class State { SizeDigits, SizeRest, SizeLf, Data, DataCr, DataLf, Done, Error };
    State m_state = State::SizeDigits;
    int m_digits = 0;
    size_t m_lineLength = 0;
    uint64_t m_remaining = 0;
};

} // namespace tvd
