#pragma once

#include <cstdint>

// The length-prefixed 16-bit string that COM interfaces pass. Laid out as on
// Windows: a 32-bit byte length in front of the characters, a terminating
// zero after them; the pointer points at the first character.
using BSTR = char16_t *;

BSTR sysAllocStringLen(const char16_t *chars, std::uint32_t length);
void sysFreeString(BSTR text);
std::uint32_t sysStringLen(BSTR text);
