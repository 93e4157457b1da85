#pragma once

#include "Download/ChunkedDecoder.h"
#include "Download/HttpResponseHeader.h"

#include <cstddef>
#include <cstdint>

// Feeds arbitrary bytes to the reply-header parser and the chunked decoder
// the way CHttp does: the header up to its blank line, then the rest as a
// body split into two pieces at a point chosen by the first input byte.
// Shared by the libFuzzer target and the test that replays its inputs.
namespace HttpResponseFuzz {

// False when the decoder handed out bytes that are not the body's.
inline bool run(const uint8_t *data, size_t size)
{
    if (size < 1)
        return true;
    const size_t split = data[0];
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const size_t length = size - 1;

    tvd::HttpResponseHeader header;
    const size_t end = tvd::HttpResponseHeader::findEnd(bytes, length);
    const size_t headerLength = end ? end : length;
    if (header.parse(bytes, headerLength)) {
        header.status();
        header.value("Location");
        header.isUtf8();
        tvd::HttpResponseHeader::ContentRange range;
        header.contentRange(&range);
        header.framing(false);
    }

    const char *body = bytes + (end ? end : 0);
    const size_t bodyLength = length - (end ? end : 0);
    const size_t cut = bodyLength ? split % (bodyLength + 1) : 0;
    tvd::ChunkedDecoder decoder;
    size_t seen = 0;
    bool inside = true;
    const tvd::ChunkedDecoder::Sink sink = [&](const char *p, size_t n) {
        if (n && (p < body || p + n > body + bodyLength))
            inside = false;
        seen += n;
        return true;
    };
    size_t consumed = 0;
    if (decoder.feed(body, cut, sink, &consumed) == tvd::ChunkedDecoder::Result::NeedMore)
        decoder.feed(body + cut, bodyLength - cut, sink, &consumed);
    return inside && seen <= bodyLength;
}

} // namespace HttpResponseFuzz
