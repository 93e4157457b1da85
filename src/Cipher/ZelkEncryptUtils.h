#pragma once

#include <QByteArray>
#include <QtGlobal>

class QSettings;

// The cipher of the message-server link: AES-128 in CBC mode with PKCS #7
// padding under one key and one initialisation vector that both ends of the
// link share. Key and vector are settings ("FileTransfer/CipherKey" and
// "FileTransfer/CipherVector", 16 characters each) with built-in defaults
// that the stand-in message server uses as well. They are never logged.
class ZelkEncryptUtils
{
public:
    ZelkEncryptUtils() = default;
    ZelkEncryptUtils &operator=(const ZelkEncryptUtils &) = default;

    // Enciphers inLength bytes and writes at most outCapacity bytes of cipher
    // text to out. Returns the full cipher length (16 * (inLength / 16 + 1)),
    // which exceeds outCapacity when the output was cut short.
    static quint64 Encrypt(const unsigned char *in, unsigned inLength,
                           unsigned char *out, unsigned outCapacity);

    // Deciphers and removes the padding; writes at most outCapacity bytes and
    // returns the full plain length. Throws a std::exception (the cipher
    // library's invalid-ciphertext error) when the input is not a whole
    // number of blocks or its padding is invalid; out may then hold part of
    // the plain text.
    static quint64 Decrypt(const unsigned char *in, unsigned inLength,
                           unsigned char *out, unsigned outCapacity);

    // Replaces the key and vector of this process. Both must be 16 bytes;
    // otherwise nothing changes and false is returned.
    static bool setKey(const QByteArray &key, const QByteArray &vector);
    // Takes the key and vector from the two settings above; an absent
    // setting means its default. False (and nothing changes) when a value
    // is present but not 16 bytes long.
    static bool applySettings(const QSettings &settings);
    // Back to the built-in defaults.
    static void resetKey();
};
