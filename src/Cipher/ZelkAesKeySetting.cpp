/*
 * Reads 16-byte AES values from the registry store, with a default to fall back on, and encrypts
 * buffers in CBC mode. The functions share no state; a valid setting has just the size encryptCbc
 * demands of key and iv.
 */
#include "Cipher/ZelkAesKeySetting.h"

#include "Platform/PlatformRegistry.h"

#include <QtDebug>

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include <string>

namespace ZelkAesKeySetting {

QByteArray read(const char *owner, const QString &keyPath, const QString &name, const QString &defaultHex, bool *wellFormed)
{
    const QString text = PlatformRegistry::value(keyPath, name).toString().trimmed();
    const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
    // fromHex skips characters that are not hexadecimal, so 31 digits and one stray character
    // still give 16 bytes; only converting back and comparing catches that.
    const bool ok = text.size() == 32 && bytes.size() == 16 && bytes.toHex() == text.toLatin1().toLower();
    if (wellFormed)
        *wellFormed = ok || text.isEmpty();
    if (ok)
        return bytes;
    if (!text.isEmpty())
        qWarning("%s: the setting %s is not 32 hexadecimal digits; the default is used", owner, qPrintable(name));
    return QByteArray::fromHex(defaultHex.toLatin1());
}

QByteArray encryptCbc(const QByteArray &key, const QByteArray &iv, const QByteArray &plain)
{
    if (key.size() != CryptoPP::AES::DEFAULT_KEYLENGTH || iv.size() != CryptoPP::AES::BLOCKSIZE)
        return QByteArray();
    std::string cipher;
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption enc(
        reinterpret_cast<const CryptoPP::byte *>(key.constData()), size_t(key.size()),
        reinterpret_cast<const CryptoPP::byte *>(iv.constData()));
    // The source pumps all of plain through during construction, so cipher is complete afterwards.
    // Padding is always added: 16 bytes become 32, and empty input becomes 16.
    CryptoPP::StringSource source(
        reinterpret_cast<const CryptoPP::byte *>(plain.constData()), size_t(plain.size()), true,
        new CryptoPP::StreamTransformationFilter(enc, new CryptoPP::StringSink(cipher),
                                                 CryptoPP::StreamTransformationFilter::PKCS_PADDING));
    return QByteArray(cipher.data(), int(cipher.size()));
}

} // namespace ZelkAesKeySetting
