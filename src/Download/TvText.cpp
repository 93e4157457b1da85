/*
 * Edits paths, escapes urls and converts text for the downloads. The path helpers only work on
 * strings and never touch the disk. Url escaping works on UTF-8 bytes, and the replacing
 * conversions take wide text through UTF-8 into GBK, putting "?" where a character cannot be
 * carried over. The functions share no state, so they need no order of calls.
 */
#include "Download/TvText.h"

#include "Platform/core/PlatformEncoding.h"
#include "Platform/core/PlatformProxyScrambler.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace tvd {

namespace {

// Length of the UTF-8 sequence that starts with lead (1 for a byte that
// starts none, so that a bad byte is stepped over alone).
size_t utf8SequenceLength(unsigned char lead)
{
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
        || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isReserved(unsigned char c)
{
    // strchr() also finds the zero that ends its list, so a zero byte has to be ruled out
    // separately.
    return std::strchr(":/?#[]@!$&'()*+,;=", c) != nullptr && c != 0;
}

bool isHex(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

std::wstring folderOf(const std::wstring &path)
{
    if (path.empty())
        return std::wstring();
    // Only the first 260 characters are searched: "/a/b.zip" gives "/a", "/b.zip" gives "/", and a
    // name without a separator gives empty text.
    std::wstring p = path.substr(0, 260);
    const size_t cut = p.find_last_of(L"/\\");
    if (cut == std::wstring::npos)
        return std::wstring();
    if (cut == 0)
        return p.substr(0, 1); // the root stays
    return p.substr(0, cut);
}

std::wstring joinText(const std::wstring &a, const std::wstring &b) { return a + b; }
std::wstring tmpPathOf(const std::wstring &path) { return path + L".tmp"; }
std::wstring cfgPathOf(const std::wstring &path) { return path + L".cfg"; }

// Drops the last four characters without checking that they are ".tmp", so it undoes tmpPathOf()
// only for names made by it.
std::wstring stripTmp(const std::wstring &tmpPath)
{
    if (tmpPath.size() < 4)
        return std::wstring();
    return tmpPath.substr(0, tmpPath.size() - 4);
}

std::wstring escapeUrl(const std::wstring &url)
{
    static const char hex[] = "0123456789abcdef";
    const std::string bytes = wideToUtf8(url);
    std::string out;
    out.reserve(bytes.size() + 16);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // A complete escape is copied whole, so "%20" does not become "%2520"; a "%" without two
        // hex digits after it becomes "%25".
        if (c == '%' && i + 2 < bytes.size()
            && isHex(static_cast<unsigned char>(bytes[i + 1])) && isHex(static_cast<unsigned char>(bytes[i + 2]))) {
            out += bytes.substr(i, 3);
            i += 2;
        } else if (isUnreserved(c) || isReserved(c)) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return utf8ToWide(out);
}

std::string utf8ToAnsiReplacing(const std::string &utf8)
{
    bool ascii = true;
    for (char c : utf8)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        return utf8;
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string();
    std::string out;
    out.resize(utf8.size() + 16);
    char *src = const_cast<char *>(utf8.data());
    size_t srcLeft = utf8.size();
    char *dst = &out[0];
    size_t dstLeft = out.size();
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1))
            continue;
        // Out of room: the buffer doubles, and dst is set again from the count already written
        // because resize() may move the storage. Testing dstLeft as well guarantees a free byte
        // for the "?" below.
        if (errno == E2BIG || dstLeft == 0) {
            const size_t used = out.size() - dstLeft;
            out.resize(out.size() * 2);
            dst = &out[used];
            dstLeft = out.size() - used;
            continue;
        }
        // A character GBK has no code for, or bytes that are no UTF-8:
        // one "?" for it, as the system's conversion puts its default
        // character there, and on with the rest.
        size_t skip = utf8SequenceLength(static_cast<unsigned char>(*src));
        // The skip ends before the first byte that is no continuation: E4 followed by "A" gives
        // "?" and keeps the "A", while a whole four-byte character gives a single "?".
        for (size_t k = 1; k < skip; ++k) {
            if (k >= srcLeft || (static_cast<unsigned char>(src[k]) & 0xC0) != 0x80) {
                skip = k;
                break;
            }
        }
        skip = std::min(skip, srcLeft);
        src += skip;
        srcLeft -= skip;
        *dst++ = '?';
        --dstLeft;
    }
    iconv_close(cd);
    out.resize(out.size() - dstLeft);
    return out;
}

std::string wideToAnsiReplacing(const std::wstring &wide)
{
    std::string utf8;
    utf8.reserve(wide.size());
    for (wchar_t w : wide) {
        const uint32_t cp = static_cast<uint32_t>(w);
        // A lone surrogate or a value beyond Unicode has no UTF-8 form.
        const bool valid = cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        // Converted one character at a time, so a value without a UTF-8 form costs one "?" and not
        // the whole text.
        utf8 += valid ? wideToUtf8(std::wstring(1, w)) : std::string("?");
    }
    return utf8ToAnsiReplacing(utf8);
}

bool decodeBase64(const std::string &text, unsigned char *out, size_t capacity, size_t *written)
{
    const std::string bytes = PlatformEncoding::base64Decode(text);
    // On failure neither out nor *written is touched; a null out passes only when nothing was
    // decoded.
    if (bytes.size() > capacity || (!out && !bytes.empty()))
        return false;
    if (!bytes.empty())
        std::memcpy(out, bytes.data(), bytes.size());
    if (written)
        *written = bytes.size();
    return true;
}

std::string nativePath(const std::wstring &path)
{
    return wideToUtf8(path);
}

} // namespace tvd
