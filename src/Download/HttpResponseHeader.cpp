/*
 * Turns the raw bytes of a reply header into a status, a list of fields and the way the body is
 * delimited. findEnd locates the blank line, parse then checks the block up to it, and the queries
 * read what parse stored. parse notes Content-Length and chunked coding as it goes, and framing
 * decides from those notes rather than from the field list. The queries give meaningful answers
 * only after parse has returned true.
 */
#include "Download/HttpResponseHeader.h"

#include <cstring>

namespace tvd {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string s)
{
    for (char &c : s) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return s;
}

bool isTokenChar(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    // strchr also matches the string's terminating null, so a zero byte has to be excluded
    // separately.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

std::string trim(const std::string &s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

// Non-negative decimal of at most 18 digits (fits in int64 without overflow).
bool parseDigits(const std::string &s, int64_t *out)
{
    // Eighteen nines stay below the int64 maximum of about 9.2e18, while nineteen digits could
    // pass it.
    if (s.empty() || s.size() > 18)
        return false;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

} // namespace

size_t HttpResponseHeader::findEnd(const char *data, size_t length)
{
    if (!data || length < 4)
        return 0;
    for (size_t i = 0; i + 4 <= length; ++i) {
        if (data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n')
            return i + 4;
    }
    return 0;
}

// Status and validity are set last, so a refused header reports status 0 and isValid false, even
// if some fields were already stored.
bool HttpResponseHeader::parse(const char *data, size_t length)
{
    *this = HttpResponseHeader();
    if (!data || length < 4 || length > MaxHeaderBytes)
        return false;
    // The closing blank line also guarantees that the search for the end of the status line
    // succeeds.
    if (std::memcmp(data + length - 4, "\r\n\r\n", 4) != 0)
        return false;
    m_text.assign(data, length);

    // Status line.
    const size_t lineEnd = m_text.find("\r\n");
    const std::string statusLine = m_text.substr(0, lineEnd);
    // "HTTP/1.1 200" is exactly 12 characters; testing the size first keeps the fixed indexes up
    // to 11 in range.
    if (statusLine.size() < 12 || statusLine.compare(0, 7, "HTTP/1.") != 0 || statusLine[7] < '0'
        || statusLine[7] > '9' || statusLine[8] != ' ')
        return false;
    int code = 0;
    for (size_t i = 9; i < 12; ++i) {
        if (statusLine[i] < '0' || statusLine[i] > '9')
            return false;
        code = code * 10 + (statusLine[i] - '0');
    }
    // The reason phrase may be missing, but a fourth digit as in "HTTP/1.1 2000" is refused.
    if (statusLine.size() > 12 && statusLine[12] != ' ')
        return false;
    if (code < 100)
        return false;

    // Header lines.
    size_t pos = lineEnd + 2;
    int lengthCount = 0;
    int encodingCount = 0;
    while (pos < m_text.size()) {
        const size_t end = m_text.find("\r\n", pos);
        if (end == std::string::npos)
            return false;
        if (end == pos)
            break; // blank line
        const std::string line = m_text.substr(pos, end - pos);
        pos = end + 2;
        // Lines are split at "\r\n" pairs, so a lone CR or LF would still be inside the line here.
        for (unsigned char c : line) {
            if ((c < 0x20 && c != '\t') || c == 0x7F || c == '\r' || c == '\n')
                return false;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            return false;
        for (size_t i = 0; i < colon; ++i) {
            if (!isTokenChar(static_cast<unsigned char>(line[i])))
                return false; // also refuses folded lines and blanks before the colon
        }
        const std::string name = lower(line.substr(0, colon));
        const std::string value = trim(line.substr(colon + 1));
        if (name == "content-length") {
            // A second Content-Length is refused even when it repeats the same number.
            if (++lengthCount > 1 || !parseDigits(value, &m_contentLength))
                return false;
        } else if (name == "transfer-encoding") {
            if (++encodingCount > 1 || lower(value) != "chunked")
                return false;
            m_chunked = true;
        }
        m_fields.emplace_back(name, value);
    }
    // The blank line found must be the last two bytes. For "HTTP/1.1 200 OK\r\n\r\n" pos is 17 and
    // the size 19; an earlier blank line would leave bytes after it.
    if (pos != m_text.size() - 2)
        return false;
    if (lengthCount && encodingCount)
        return false;
    m_status = code;
    m_valid = true;
    return true;
}

bool HttpResponseHeader::has(const std::string &name) const
{
    const std::string key = lower(name);
    for (const auto &f : m_fields) {
        if (f.first == key)
            return true;
    }
    return false;
}

std::string HttpResponseHeader::value(const std::string &name) const
{
    const std::string key = lower(name);
    for (const auto &f : m_fields) {
        if (f.first == key)
            return f.second;
    }
    return std::string();
}

bool HttpResponseHeader::contentRange(ContentRange *out) const
{
    const std::string v = value("content-range");
    // An absent header gives an empty value, which fails here too.
    if (v.compare(0, 6, "bytes ") != 0)
        return false;
    const size_t dash = v.find('-', 6);
    const size_t slash = v.find('/', 6);
    if (dash == std::string::npos || slash == std::string::npos || dash > slash)
        return false;
    ContentRange r;
    // For "bytes 0-499/1234" the dash is at 7 and the slash at 11, giving first 0, last 499 and
    // total 1234.
    if (!parseDigits(trim(v.substr(6, dash - 6)), &r.first) || !parseDigits(v.substr(dash + 1, slash - dash - 1), &r.last))
        return false;
    const std::string total = v.substr(slash + 1);
    if (total != "*" && !parseDigits(total, &r.total))
        return false;
    // last is inclusive, so with a total of 1234 the highest valid last is 1233. A total of -1
    // means unknown and skips that test.
    if (r.last < r.first || (r.total >= 0 && r.last >= r.total))
        return false;
    *out = r;
    return true;
}

bool HttpResponseHeader::isUtf8() const
{
    std::string v;
    // Dropping blanks and quotes lets charset="UTF-8" match the plain form searched for below.
    for (char c : lower(value("content-type"))) {
        if (c != ' ' && c != '\t' && c != '"')
            v += c;
    }
    return v.find("charset=utf-8") != std::string::npos;
}

HttpResponseHeader::Framing HttpResponseHeader::framing(bool headRequest) const
{
    // This comes first because a reply to HEAD may state a Content-Length although no body
    // follows.
    if (headRequest || (m_status >= 100 && m_status < 200) || m_status == 204 || m_status == 304)
        return Framing::NoBody;
    if (m_chunked)
        return Framing::Chunked;
    if (m_contentLength >= 0)
        return Framing::Length;
    return Framing::UntilClose;
}

} // namespace tvd
