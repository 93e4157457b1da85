#pragma once

#include "Base/ZelkCommonFuncGlobal.h"

#include <QtGlobal>

// The cipher of the message-server link: AES-128 in CBC mode with PKCS #7
// padding under one key and one initialisation vector that both ends of the
// link share. Both are settings in the registry store (ZelkFrameCipherSettings
// in ZelkConstants.h) with built-in defaults, read on first use; they are
// never logged. Exported by the shared-functions library, which compiles
// this file in; the static library serves widget-free code and tests.
class ZELKCOMMONFUNC_EXPORT ZelkEncryptUtils
{
public:
    ZelkEncryptUtils() = default;
    ZelkEncryptUtils &operator=(const ZelkEncryptUtils &) = default;

    // Enciphers inLength bytes and writes at most outCapacity bytes of cipher
    // text to out. Returns the full cipher length (16 * (inLength / 16 + 1)),
    // which exceeds outCapacity when the output was cut short. out may be in
    // itself (in-place); other overlaps are not allowed.
    static quint64 Encrypt(const unsigned char *in, unsigned inLength,
                           unsigned char *out, unsigned outCapacity);

    // Deciphers and removes the padding; writes at most outCapacity bytes and
    // returns the full plain length. Throws a std::exception (the cipher
    // library's invalid-ciphertext error) when the input is not a whole
    // number of blocks or its padding is invalid; out may then hold part of
    // the plain text. out may be in itself (in-place).
    static quint64 Decrypt(const unsigned char *in, unsigned inLength,
                           unsigned char *out, unsigned outCapacity);

    // Reads the two settings again. A value that is absent or not 32
    // hexadecimal digits means its default (the latter with a warning that
    // names the setting, not its value). False when a default had to stand
    // in for a malformed value.
    static bool reloadKey();
};
