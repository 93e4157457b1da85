/*
 * Converts texts between UTF-8, wide characters and GBK, with UTF-8 as the middle form: wide text
 * reaches GBK through wideToUtf8 and utf8ToAnsi, and comes back through ansiToUtf8 and utf8ToWide.
 * The wide steps are coded by hand, while the GBK steps use iconv. One bad character empties the
 * whole result, so a caller cannot tell a failure from an empty input by the result alone.
 */
#include "Tunnel/TunnelText.h"

#include <cerrno>
#include <iconv.h>

namespace tunnel {

namespace {

std::string convert(const char *to, const char *from, const std::string &in)
{
    if (in.empty())
        return std::string();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string();
    std::string out;
    out.resize(in.size() * 4 + 16);
    char *src = const_cast<char *>(in.data());
    size_t srcLeft = in.size();
    char *dst = &out[0];
    size_t dstLeft = out.size();
    bool ok = true;
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == size_t(-1)) {
            // iconv has already moved src past what it converted, so only the output grows and the
            // loop goes on from there. dst is worked out anew because resize may move the buffer.
            if (errno == E2BIG) {
                const size_t used = out.size() - dstLeft;
                out.resize(out.size() * 2);
                dst = &out[used];
                dstLeft = out.size() - used;
                continue;
            }
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    if (!ok)
        return std::string();
    out.resize(out.size() - dstLeft);
    return out;
}

} // namespace

std::wstring utf8ToWide(const std::string &utf8)
{
    std::wstring out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp;
        int more;
        if (c < 0x80) { cp = c; more = 0; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; more = 1; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; more = 2; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; more = 3; }
        else return std::wstring();
        // The last byte needed is at i + more. A three-byte lead at i = 0 in a text of 2 bytes
        // gives 0 + 2 >= 2 and fails before the loop reads past the end.
        if (i + size_t(more) >= utf8.size() && more > 0)
            return std::wstring();
        for (int k = 1; k <= more; ++k) {
            const unsigned char cc = static_cast<unsigned char>(utf8[i + size_t(k)]);
            if ((cc & 0xC0) != 0x80)
                return std::wstring();
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Smallest code point allowed for each count of following bytes. It refuses overlong
        // forms: C0 80 decodes to 0 with one following byte, which is below 0x80.
        static const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::wstring();
        out += static_cast<wchar_t>(cp);
        i += size_t(more) + 1;
    }
    return out;
}

std::string wideToUtf8(const std::wstring &wide)
{
    std::string out;
    out.reserve(wide.size());
    for (wchar_t w : wide) {
        const uint32_t cp = static_cast<uint32_t>(w);
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            // U+00E9 gives C3 (0xC0 | 3) and then A9 (0x80 | 0x29).
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            if (cp >= 0xD800 && cp <= 0xDFFF)
                return std::string();
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp <= 0x10FFFF) {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            return std::string();
        }
    }
    return out;
}

std::wstring ansiToWide(const std::string &ansi) { return utf8ToWide(ansiToUtf8(ansi)); }
std::string wideToAnsi(const std::wstring &wide) { return utf8ToAnsi(wideToUtf8(wide)); }

std::string utf8ToAnsi(const std::string &utf8)
{
    bool ascii = true;
    for (char c : utf8)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // ASCII bytes are the same in both encodings, so such a text needs no iconv.
    return ascii ? utf8 : convert("GBK", "UTF-8", utf8);
}

std::string ansiToUtf8(const std::string &ansi)
{
    bool ascii = true;
    for (char c : ansi)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    return ascii ? ansi : convert("UTF-8", "GBK", ansi);
}

} // namespace tunnel
