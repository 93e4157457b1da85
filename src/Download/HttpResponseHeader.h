#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tvd {

// One reply header, parsed strictly: status line "HTTP/1.x NNN", header
// lines "name: value" (names compared without regard to case), at most one
// Content-Length of digits only, Transfer-Encoding only "chunked" and never
// together with a Content-Length. Anything else makes the reply unusable.
class HttpResponseHeader
{
public:
    enum class Framing { NoBody, Length, Chunked, UntilClose };
    static constexpr size_t MaxHeaderBytes = 64 * 1024;

    struct ContentRange
    {
        int64_t first = -1;
        int64_t last = -1;
        int64_t total = -1; // -1 for "*"
    };

    // Offset just past the "\r\n\r\n" that ends the header, or 0 when the
    // bytes hold no complete header yet.
    static size_t findEnd(const char *data, size_t length);

    // Parses the bytes of a complete header (through the blank line).
    bool parse(const char *data, size_t length);
    bool isValid() const { return m_valid; }

    int status() const { return m_status; }
    const std::string &text() const { return m_text; }

    bool has(const std::string &name) const;
    // The first value of the header, trimmed; empty when absent.
    std::string value(const std::string &name) const;

    bool hasContentLength() const { return m_contentLength >= 0; }
    // -1 when absent.
    int64_t contentLength() const { return m_contentLength; }
    bool isChunked() const { return m_chunked; }
    bool contentRange(ContentRange *out) const;
    bool isUtf8() const;
    // How the body of this reply is delimited (a reply to HEAD has none).
    Framing framing(bool headRequest) const;

private:
    bool m_valid = false;
    int m_status = 0;
    int64_t m_contentLength = -1;
    bool m_chunked = false;
    std::string m_text;
    std::vector<std::pair<std::string, std::string>> m_fields; // lower-case name, value
};

} // namespace tvd
