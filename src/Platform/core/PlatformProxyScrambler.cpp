/*
 * Turns a proxy password into a fixed 100-byte text and back. Both directions walk the same layout
 * with the same key: scramble fills it with random letters and writes text, length marks and key
 * copy over them, while unscramble checks marks and key copy before it undoes the shifts. The key
 * comes from the registry store, or is the built-in default.
 */
#include "Platform/core/PlatformProxyScrambler.h"

#include "Platform/core/PlatformRegistryStore.h"

#include "Platform/core/PlatformEncoding.h"

#include <sys/random.h>

const char *const PlatformProxyScrambler::KeySettingPath = "HKEY_CURRENT_USER\\Software\\Velmarch\\Zelk\\Options";
const char *const PlatformProxyScrambler::KeySettingName = "ProxyScrambleKey";
const char *const PlatformProxyScrambler::DefaultKey = "HolmPasteKiv9";

namespace {

bool isLeadByte(unsigned char c)
{
    return c >= 0x81 && c <= 0xFE;
}

// The key repeats over the text and the tested bit moves up with the position: with key "AB",
// position 0 tests bit 0 of 'A' (0x41), which is set, and position 2 tests bit 2 of 'A', which is
// clear.
bool keyBitSet(const std::string &key, size_t i)
{
    const unsigned char k = static_cast<unsigned char>(key[i % key.size()]);
    return (k >> (i % 8)) & 1u;
}

bool randomBytes(unsigned char *buf, size_t len)
{
    size_t done = 0;
    while (done < len) {
        // getrandom may hand out fewer bytes than asked, so the rest is asked for again.
        const ssize_t got = getrandom(buf + done, len - done, 0);
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

} // namespace

std::string PlatformProxyScrambler::key()
{
    std::string value;
    if (PlatformRegistryStore::readString(KeySettingPath, KeySettingName, &value) && !value.empty())
        return value;
    return DefaultKey;
}

bool PlatformProxyScrambler::scramble(const std::string &password, const std::string &key, std::string *stored)
{
    if (!stored || key.empty() || key.size() > size_t(MaxKeyLength))
        return false;
    const std::string b64 = PlatformEncoding::base64Encode(password);
    // 60 Base64 characters hold at most 45 password bytes; one more character would run into the
    // length mark.
    if (b64.size() > size_t(MaxBase64Length))
        return false;

    // Filler first (from the system's random source, so two stored forms of
    // one password differ), then the text and the marks over it.
    unsigned char noise[StoredLength];
    if (!randomBytes(noise, sizeof noise))
        return false;
    std::string out(StoredLength, 'a');
    for (int i = 0; i < StoredLength; ++i)
        out[size_t(i)] = char('a' + noise[i] % 25);
    for (size_t i = 0; i < b64.size(); ++i)
        out[i] = char(b64[i] + 1 + (keyBitSet(key, i) ? 1 : 0));
    out[60] = char('A' + int(b64.size()));
    out[61] = char('A' + int(key.size()));
    for (size_t j = 0; j < key.size(); ++j) {
        const unsigned char k = static_cast<unsigned char>(key[j]);
        out[62 + j] = char(k + 1);
        if (isLeadByte(k) && j + 1 < key.size()) {
            ++j;
            out[62 + j] = key[j];
        }
    }
    *stored = out;
    return true;
}

bool PlatformProxyScrambler::unscramble(const std::string &stored, const std::string &key, std::string *password)
{
    if (!password || key.empty() || key.size() > size_t(MaxKeyLength) || stored.size() != size_t(StoredLength))
        return false;
    const int length = static_cast<unsigned char>(stored[60]) - 'A';
    if (static_cast<unsigned char>(stored[61]) != static_cast<unsigned char>('A' + int(key.size())))
        return false;
    if (length < 0 || length > MaxBase64Length)
        return false;
    for (size_t j = 0; j < key.size(); ++j) {
        const unsigned char k = static_cast<unsigned char>(key[j]);
        if (static_cast<unsigned char>(stored[62 + j]) != static_cast<unsigned char>(k + 1))
            return false;
        if (isLeadByte(k) && j + 1 < key.size()) {
            ++j;
            if (stored[62 + j] != key[j])
                return false;
        }
    }
    std::string b64;
    for (int i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(
            static_cast<unsigned char>(stored[size_t(i)]) - 1 - (keyBitSet(key, size_t(i)) ? 1 : 0));
        b64 += char(c);
        // A byte that decodes to a lead byte is followed by its trail byte as stored. Text from
        // scramble is plain ASCII here and never takes this branch.
        if (isLeadByte(c) && i + 1 < length) {
            ++i;
            b64 += stored[size_t(i)];
        }
    }
    std::string clear = PlatformEncoding::base64Decode(b64);
    // The password ends at its first zero byte, as a C string does.
    const size_t zero = clear.find('\0');
    if (zero != std::string::npos)
        clear.resize(zero);
    *password = clear;
    return true;
}
