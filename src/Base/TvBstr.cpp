/*
 * Allocates, frees and measures length-prefixed 16-bit strings. Callers hold a pointer 4 bytes
 * into the malloc block, so freeing and measuring step back by 4.
 */
#include "Base/TvBstr.h"

#include <cstdlib>
#include <cstring>

BSTR sysAllocStringLen(const char16_t *chars, std::uint32_t length)
{
    // Keeps the byte count and its 6 extra bytes within 32 bits.
    if (length > (UINT32_MAX - 8) / 2)
        return nullptr;
    const std::size_t bytes = std::size_t(length) * 2;
    // Three characters take 4 + 6 + 2 = 12 bytes.
    auto *block = static_cast<unsigned char *>(std::malloc(4 + bytes + 2));
    if (!block)
        return nullptr;
    const std::uint32_t prefix = std::uint32_t(bytes);
    std::memcpy(block, &prefix, 4);
    auto *text = reinterpret_cast<char16_t *>(block + 4);
    if (chars)
        std::memcpy(text, chars, bytes);
    else
        std::memset(text, 0, bytes);
    text[length] = 0;
    return text;
}

void sysFreeString(BSTR text)
{
    if (text)
        std::free(reinterpret_cast<unsigned char *>(text) - 4);
}

std::uint32_t sysStringLen(BSTR text)
{
    if (!text)
        return 0;
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<unsigned char *>(text) - 4, 4);
    return bytes / 2;
}
