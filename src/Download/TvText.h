#pragma once

// Path, url and text-conversion helpers of the download library. Wide texts
// are std::wstring (UTF-32 here); "ANSI" is the local 8-bit code page, GBK.
// A failed conversion gives an empty text.

#include "Tunnel/TunnelText.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tvd {

std::wstring folderOf(const std::wstring &path);
std::wstring joinText(const std::wstring &a, const std::wstring &b);
std::wstring tmpPathOf(const std::wstring &path);
std::wstring cfgPathOf(const std::wstring &path);
std::wstring stripTmp(const std::wstring &tmpPath);

// Percent-escapes what RFC 3986 does not allow in a url; reserved
// delimiters ("?", "=", "&", "#", ...) and existing "%XX" escapes stay.
std::wstring escapeUrl(const std::wstring &url);

using tunnel::ansiToUtf8;
using tunnel::ansiToWide;
using tunnel::utf8ToAnsi;
using tunnel::utf8ToWide;
using tunnel::wideToAnsi;
using tunnel::wideToUtf8;
// The conversions the system's code-page functions make by default: what
// GBK cannot hold (and bytes that are no UTF-8) become "?" instead of
// failing the whole text. For bodies, where losing one character is better
// than losing all of them.
std::string utf8ToAnsiReplacing(const std::string &utf8);
std::string wideToAnsiReplacing(const std::wstring &wide);

// Standard Base64 alphabet, characters outside it skipped. False when the
// result would exceed capacity; else true with *written set.
bool decodeBase64(const std::string &text, unsigned char *out, size_t capacity, size_t *written);

// Local file-system path (UTF-8) of a wide path.
std::string nativePath(const std::wstring &path);

} // namespace tvd
