/*
 * Splits an http url into the parts a request needs and works out where a redirect leads. parse
 * checks characters, scheme, authority and port in turn and fills its output only at the end.
 * resolve returns a url as text, which the caller passes to parse again; that second pass is where
 * a foreign scheme or a bad host is refused. Dot segments are removed only from locations resolved
 * against a base path, not from urls given to parse.
 */
#include "Download/HttpUrl.h"

#include "Download/TvText.h"

#include <cctype>
#include <vector>

namespace tvd {

namespace {

// The unsigned type matters: UTF-8 bytes from 0x80 up would be negative as signed chars and fail
// the first test.
bool lineSafe(const std::string &s)
{
    for (unsigned char c : s) {
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Removes "." and ".." segments (RFC 3986 5.2.4).
std::string removeDotSegments(const std::string &path)
{
    // A stack of kept segments: "/a/b/../c" pushes a and b, pops b and pushes c, giving "/a/c".
    std::vector<std::string> out;
    size_t i = 0;
    const bool absolute = !path.empty() && path[0] == '/';
    if (absolute)
        i = 1;
    std::string seg;
    bool trailingSlash = false;
    // Running up to and including size() lets the empty segment after a final slash be pushed, so
    // "/a/" keeps its slash.
    while (i <= path.size()) {
        const size_t next = path.find('/', i);
        seg = path.substr(i, next == std::string::npos ? std::string::npos : next - i);
        trailingSlash = next != std::string::npos;
        if (seg == "..") {
            // A ".." above the root is dropped, so "/../a" becomes "/a".
            if (!out.empty())
                out.pop_back();
            trailingSlash = true;
        } else if (seg == ".") {
            trailingSlash = true;
        } else {
            out.push_back(seg);
            if (next != std::string::npos)
                trailingSlash = false;
        }
        if (next == std::string::npos)
            break;
        i = next + 1;
    }
    std::string result = absolute ? "/" : "";
    for (size_t k = 0; k < out.size(); ++k) {
        if (k)
            result += '/';
        result += out[k];
    }
    // A path that ends in a dot segment names a folder: "/a/b/.." becomes "/a/".
    if (trailingSlash && !out.empty() && !out.back().empty())
        result += '/';
    return result;
}

} // namespace

bool HttpUrl::parse(const std::string &url, HttpUrl *out)
{
    // A blank or line break would end the target early or start a new line in the request.
    if (!lineSafe(url))
        return false;
    const size_t colon = url.find("://");
    if (colon == std::string::npos || lower(url.substr(0, colon)) != "http")
        return false;
    const size_t authStart = colon + 3;
    size_t authEnd = url.find_first_of("/?#", authStart);
    if (authEnd == std::string::npos)
        authEnd = url.size();
    const std::string authority = url.substr(authStart, authEnd - authStart);
    if (authority.empty() || authority.find('@') != std::string::npos)
        return false;
    std::string host = authority;
    uint32_t port = 80;
    const size_t portSep = authority.rfind(':');
    if (authority[0] == '[')
        return false; // IPv6 literals: the transport is IPv4
    if (portSep != std::string::npos) {
        host = authority.substr(0, portSep);
        const std::string digits = authority.substr(portSep + 1);
        if (!digits.empty()) {
            // Five digits reach at most 99999, which fits uint32_t, so the range test below sees
            // the true number.
            if (digits.size() > 5)
                return false;
            port = 0;
            for (char c : digits) {
                if (c < '0' || c > '9')
                    return false;
                port = port * 10 + uint32_t(c - '0');
            }
            if (port == 0 || port > 65535)
                return false;
        }
    }
    if (host.empty())
        return false;
    // A colon is not allowed here, so "a:b:80", whose host part is "a:b", is refused. Bytes from
    // 0x80 up pass, which admits UTF-8 names.
    for (unsigned char c : host) {
        if (!(std::isalnum(c) || c == '-' || c == '.' || c == '_' || c >= 0x80))
            return false;
    }
    std::string target = url.substr(authEnd);
    const size_t hash = target.find('#');
    if (hash != std::string::npos)
        target.resize(hash);
    if (target.empty() || target[0] != '/')
        target = "/" + target;
    // Written only after the last check: a failed parse leaves out untouched, and resolve relies
    // on that to see an invalid base.
    out->host = host;
    out->port = uint16_t(port);
    out->target = target;
    return true;
}

bool HttpUrl::parse(const std::wstring &url, HttpUrl *out)
{
    const std::string utf8 = wideToUtf8(url);
    return !utf8.empty() && parse(utf8, out);
}

std::string HttpUrl::resolve(const std::string &base, const std::string &location)
{
    HttpUrl b;
    parse(base, &b); // an absolute location needs no base
    return resolve(b, location);
}

std::string HttpUrl::resolve(const HttpUrl &b, const std::string &location)
{
    if (location.empty() || !lineSafe(location))
        return std::string();
    // Absolute: any scheme; the caller refuses what it cannot fetch.
    const size_t colon = location.find(':');
    const size_t firstDelim = location.find_first_of("/?#");
    if (colon != std::string::npos && (firstDelim == std::string::npos || colon < firstDelim) && colon > 0) {
        bool scheme = std::isalpha(static_cast<unsigned char>(location[0])) != 0;
        for (size_t i = 1; i < colon && scheme; ++i) {
            const unsigned char c = static_cast<unsigned char>(location[i]);
            scheme = std::isalnum(c) || c == '+' || c == '-' || c == '.';
        }
        if (scheme)
            return location;
    }
    if (!b.isValid())
        return std::string();
    const std::string origin = "http://" + b.host + ":" + std::to_string(b.port);
    // Must be tested before the single slash, or "//host/x" would be taken as a path on the base
    // host.
    if (location.compare(0, 2, "//") == 0)
        return "http:" + location;
    // The query is split off first so that dots in it survive: "/a/../b?x=../y" gives "/b?x=../y".
    if (location[0] == '/')
        return origin + removeDotSegments(location.substr(0, location.find_first_of("?#")))
            + (location.find_first_of("?#") == std::string::npos ? std::string()
                                                                    : location.substr(location.find_first_of("?#")));
    std::string basePath = b.target;
    const size_t q = basePath.find('?');
    const std::string baseQuery = q == std::string::npos ? std::string() : basePath.substr(q);
    if (q != std::string::npos)
        basePath.resize(q);
    // Only the query is replaced: base "/a/b?x=1" with "?y=2" gives "/a/b?y=2".
    if (location[0] == '?')
        return origin + basePath + location;
    if (location[0] == '#')
        return origin + basePath + baseQuery;
    // With base "/a/b/c?x=1" and location "../d?y=2", dir is "/a/b/", the joined path "/a/b/../d"
    // shrinks to "/a/d", and "?y=2" is put back.
    const size_t slash = basePath.rfind('/');
    const std::string dir = basePath.substr(0, slash + 1);
    const size_t rest = location.find_first_of("?#");
    const std::string relPath = location.substr(0, rest);
    const std::string tail = rest == std::string::npos ? std::string() : location.substr(rest);
    return origin + removeDotSegments(dir + relPath) + tail;
}

} // namespace tvd
