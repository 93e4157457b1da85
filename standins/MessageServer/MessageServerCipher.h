#pragma once

#include <QByteArray>
#include <QString>

// AES-128-CBC with PKCS #7 padding under the frame cipher's key and vector.
// Calls Crypto++ itself rather than the client's cipher, so the two sides of
// the link check each other. The key material is never printed or traced.
class MessageServerCipher
{
public:
    MessageServerCipher() = default;
    MessageServerCipher(const QByteArray &key, const QByteArray &iv);

    // Reads the two settings the client reads (same names, same defaults)
    // from the registry store. An absent or empty value means its default; a
    // value that is not 32 hexadecimal digits is an error naming the
    // setting, never its value.
    static bool fromStore(MessageServerCipher *cipher, QString *error);

    bool isValid() const { return m_key.size() == 16 && m_iv.size() == 16; }

    QByteArray encrypt(const char *data, int length) const;
    QByteArray encrypt(const QByteArray &plain) const { return encrypt(plain.constData(), plain.size()); }
    // Pads and enciphers the bytes from from to the end in place; reserve
    // 16 bytes beyond them to spare a reallocation.
    bool encryptInPlace(QByteArray *buffer, int from) const;
    // False when the input is not a whole, non-empty number of blocks or its
    // padding is invalid.
    bool decrypt(const char *data, int length, QByteArray *plain) const;

private:
    QByteArray m_key;
    QByteArray m_iv;
};
