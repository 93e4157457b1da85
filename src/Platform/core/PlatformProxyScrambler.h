#pragma once

#include <string>

// The reversible scrambling of stored proxy passwords ("ProxyPass"). The
// stored form is fixed, because other programs read and write it: exactly
// 100 bytes, the Base64 text of the password raised by 1 or 2 per position
// (by the key's bits), 'A' + its length at 60, 'A' + key length at 61, the
// key raised by 1 from 62, lower-case filler everywhere else.
//
// Texts are bytes in the local 8-bit code page (GBK); a GBK lead byte of the
// key is raised by 1 and its trail byte kept, as the other writers do.
class PlatformProxyScrambler
{
public:
    // Registry place of the key setting, shared by every program that
    // reads or writes a stored proxy password.
    static const char *const KeySettingPath;
    static const char *const KeySettingName;
    static const char *const DefaultKey;

    // The key in force: the setting when present and non-empty, else the
    // default.
    static std::string key();

    // Scrambles a password. False (out untouched) when the key is empty or
    // too long, or the password too long for the 100-byte form.
    static bool scramble(const std::string &password, const std::string &key, std::string *stored);

    // Reverses scramble. False when the text is not a stored password made
    // with this key (wrong length, marks or key copy). A stored empty
    // password gives true and an empty text.
    static bool unscramble(const std::string &stored, const std::string &key, std::string *password);

    static constexpr int StoredLength = 100;
    static constexpr int MaxBase64Length = 60;
    static constexpr int MaxKeyLength = StoredLength - 62;
};
