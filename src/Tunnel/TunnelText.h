#pragma once

// The text conversions the proxy tunnel needs, shared with the download
// library's text helpers. Wide texts are std::wstring (UTF-32 here); "ANSI"
// is the local 8-bit code page, GBK. A failed conversion gives an empty text.

#include <string>

namespace tunnel {

std::wstring ansiToWide(const std::string &ansi);
std::wstring utf8ToWide(const std::string &utf8);
std::string wideToAnsi(const std::wstring &wide);
std::string wideToUtf8(const std::wstring &wide);
std::string utf8ToAnsi(const std::string &utf8);
std::string ansiToUtf8(const std::string &ansi);

} // namespace tunnel
