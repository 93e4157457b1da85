#pragma once

#include <cstdint>
#include <string>

namespace tvd {

// An absolute "http" url split into host, port and request target (path and
// query as written; the fragment is not sent). Bytes, as given (UTF-8).
struct HttpUrl
{
    std::string host;
    uint16_t port = 80;
    std::string target;

    // False for any other scheme, user info, a missing or malformed host or
    // port, or characters that may not appear on a request line (controls,
    // blanks).
    static bool parse(const std::string &url, HttpUrl *out);
    // The same for a wide url (UTF-8 in between).
    static bool parse(const std::wstring &url, HttpUrl *out);
    bool isValid() const { return !host.empty() && !target.empty(); }
    // The url of a redirect: location may be absolute or relative to base
    // (RFC 3986 reference resolution). Empty when it cannot be resolved.
    static std::string resolve(const std::string &base, const std::string &location);
    static std::string resolve(const HttpUrl &base, const std::string &location);

};

} // namespace tvd
