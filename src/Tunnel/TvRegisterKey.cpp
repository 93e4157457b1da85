/*
 * Reads values of the registry store through an object that behaves like an opened key. No handle
 * is held: open notes the path and sets a flag, each read goes to PlatformRegistryStore with that
 * path, and close clears the flag. A read without a successful open gives ErrorInvalidHandle.
 */
#include "Tunnel/TvRegisterKey.h"

#include "Platform/core/PlatformRegistryStore.h"

#include <cerrno>

namespace tunnel {


namespace {
constexpr int ErrorNotFound = 2;   // the values Windows uses for these cases
constexpr int ErrorMoreData = 234;
constexpr int ErrorInvalidHandle = 6;
}

TvRegisterKey::~TvRegisterKey()
{
    close();
}

int TvRegisterKey::open(const std::string &root, const std::string &path, int access)
{
    close();
    m_keyPath = root + "\\" + path;
    std::string hive;
    std::string sub;
    if (!PlatformRegistryStore::splitPath(m_keyPath, &hive, &sub))
        return ErrorNotFound;
    // The access asked for does not limit later reads; it only chooses the error code when the key
    // cannot be created.
    if (!PlatformRegistryStore::keyExists(m_keyPath) && !PlatformRegistryStore::createKey(m_keyPath))
        return (access & Write) ? EACCES : ErrorNotFound;
    m_open = true;
    return 0;
}

int TvRegisterKey::readDword(const std::string &name, uint32_t *out) const
{
    if (!m_open)
        return ErrorInvalidHandle;
    PlatformRegistryStore::Value value;
    if (!PlatformRegistryStore::read(m_keyPath, name, &value) || value.type == PlatformRegistryStore::Type::None)
        return ErrorNotFound;
    if (value.type == PlatformRegistryStore::Type::DWord) {
        *out = value.dword;
        return 0;
    }
    // A string read as four bytes: the first bytes of its text.
    uint32_t v = 0;
    // The first character lands in the lowest byte: "AB" gives 0x41 | 0x42 << 8 = 0x4241.
    for (size_t i = 0; i < 4 && i < value.text.size(); ++i)
        v |= uint32_t(static_cast<unsigned char>(value.text[i])) << (8 * i);
    *out = v;
    return 0;
}

int TvRegisterKey::readString(const std::string &name, std::string *out, int maxChars) const
{
    if (!m_open)
        return ErrorInvalidHandle;
    PlatformRegistryStore::Value value;
    if (!PlatformRegistryStore::read(m_keyPath, name, &value) || value.type != PlatformRegistryStore::Type::String)
        return ErrorNotFound;
    // Characters, not bytes: count UTF-8 lead bytes.
    int chars = 0;
    // A Chinese character of three UTF-8 bytes counts once, as its two following bytes match
    // 10xxxxxx. The count covers the whole stored text, including what the cut at the first NUL
    // below removes.
    for (unsigned char c : value.text)
        chars += (c & 0xC0) != 0x80;
    if (chars > maxChars)
        return ErrorMoreData;
    std::string text = value.text;
    const size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
    *out = text;
    return 0;
}

void TvRegisterKey::close()
{
    m_open = false;
}

} // namespace tunnel
