#include "MessageServerCipher.h"

#include "Base/ZelkConstants.h"
#include "Platform/PlatformRegistry.h"

#include <crypto++/aes.h>
#include <crypto++/filters.h>
#include <crypto++/modes.h>

#include <string>

namespace {

constexpr int kBlock = 16;

bool readSetting(const QString &name, const QString &defaultHex, QByteArray *out, QString *error)
{
    const QString text = PlatformRegistry::value(ZelkFrameCipherSettings::KeyPath, name).toString().trimmed();
    if (text.isEmpty()) {
        *out = QByteArray::fromHex(defaultHex.toLatin1());
        return true;
    }
    const QByteArray latin = text.toLatin1();
    const QByteArray bytes = QByteArray::fromHex(latin);
    if (text.size() != 32 || bytes.size() != 16 || bytes.toHex() != latin.toLower()) {
        if (error)
            *error = QStringLiteral("the setting %1 under %2 is not 32 hexadecimal digits")
                         .arg(name, ZelkFrameCipherSettings::KeyPath);
        return false;
    }
    *out = bytes;
    return true;
}

const CryptoPP::byte *bytes(const QByteArray &b)
{
    return reinterpret_cast<const CryptoPP::byte *>(b.constData());
}

} // namespace

MessageServerCipher::MessageServerCipher(const QByteArray &key, const QByteArray &iv)
    : m_key(key)
    , m_iv(iv)
{
}

bool MessageServerCipher::fromStore(MessageServerCipher *cipher, QString *error)
{
    QByteArray key;
    QByteArray iv;
    if (!readSetting(ZelkFrameCipherSettings::KeyValue, ZelkFrameCipherSettings::DefaultKeyHex, &key, error)
        || !readSetting(ZelkFrameCipherSettings::IvValue, ZelkFrameCipherSettings::DefaultIvHex, &iv, error))
        return false;
    *cipher = MessageServerCipher(key, iv);
    return true;
}

QByteArray MessageServerCipher::encrypt(const char *data, int length) const
{
    if (!isValid() || length < 0)
        return QByteArray();
    std::string out;
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption enc(bytes(m_key), size_t(m_key.size()), bytes(m_iv));
    CryptoPP::StringSource source(reinterpret_cast<const CryptoPP::byte *>(length ? data : ""), size_t(length), true,
                                  new CryptoPP::StreamTransformationFilter(
                                      enc, new CryptoPP::StringSink(out),
                                      CryptoPP::StreamTransformationFilter::PKCS_PADDING));
    return QByteArray(out.data(), int(out.size()));
}

bool MessageServerCipher::decrypt(const char *data, int length, QByteArray *plain) const
{
    if (!isValid() || length <= 0 || length % kBlock != 0)
        return false;
    std::string out;
    try {
        CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption dec(bytes(m_key), size_t(m_key.size()), bytes(m_iv));
        CryptoPP::StringSource source(reinterpret_cast<const CryptoPP::byte *>(data), size_t(length), true,
                                      new CryptoPP::StreamTransformationFilter(
                                          dec, new CryptoPP::StringSink(out),
                                          CryptoPP::StreamTransformationFilter::PKCS_PADDING));
    } catch (const CryptoPP::Exception &) {
        return false;
    }
    *plain = QByteArray(out.data(), int(out.size()));
    return true;
}
