/*
 * Enciphers and deciphers byte ranges for the message server with Crypto++, using a key and vector
 * read from the registry store. A cipher is filled by fromStore or built from two arrays, and the
 * later calls refuse to work unless both are 16 bytes. Each call sets up its own CBC object from
 * the same vector, so no chaining state passes from one message to the next.
 */
#include "MessageServerCipher.h"

#include "Base/ZelkConstants.h"
#include "Platform/PlatformRegistry.h"

#include <crypto++/aes.h>
#include <crypto++/modes.h>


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
    // fromHex skips characters that are not hexadecimal, so length alone proves nothing; turning
    // the bytes back into text and comparing exposes a stray character.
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
    // The key is read first and a failure there skips the vector, so *error names the first bad
    // setting and *cipher keeps its old value.
    if (!readSetting(ZelkFrameCipherSettings::KeyValue, ZelkFrameCipherSettings::DefaultKeyHex, &key, error)
        || !readSetting(ZelkFrameCipherSettings::IvValue, ZelkFrameCipherSettings::DefaultIvHex, &iv, error))
        return false;
    *cipher = MessageServerCipher(key, iv);
    return true;
}

// The mode runs on the bytes directly (in place where it can): a relayed
// frame passes the server once per hop, and a filter chain would grow a
// string for each.
QByteArray MessageServerCipher::encrypt(const char *data, int length) const
{
    // A negative length would make QByteArray measure data as a C string. An empty result can only
    // mean refusal, since padding makes even empty input 16 bytes.
    if (!isValid() || length < 0)
        return QByteArray();
    QByteArray out(data, length);
    out.reserve(length + kBlock);
    encryptInPlace(&out, 0);
    return out;
}

bool MessageServerCipher::encryptInPlace(QByteArray *buffer, int from) const
{
    if (!isValid() || from < 0 || from > buffer->size())
        return false;
    // Always 1 to 16: 20 bytes get 12 more, and 16 bytes get a whole extra block, so decrypt
    // always finds padding to remove.
    const int pad = kBlock - (buffer->size() - from) % kBlock;
    buffer->append(pad, char(pad));
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption enc(bytes(m_key), size_t(m_key.size()), bytes(m_iv));
    // Taken after the append, which may move the buffer.
    auto *p = reinterpret_cast<CryptoPP::byte *>(buffer->data()) + from;
    enc.ProcessData(p, p, size_t(buffer->size() - from));
    return true;
}

bool MessageServerCipher::decrypt(const char *data, int length, QByteArray *plain) const
{
    if (!isValid() || length <= 0 || length % kBlock != 0)
        return false;
    QByteArray out;
    out.resize(length);
    auto *o = reinterpret_cast<CryptoPP::byte *>(out.data());
    CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption dec(bytes(m_key), size_t(m_key.size()), bytes(m_iv));
    dec.ProcessData(o, reinterpret_cast<const CryptoPP::byte *>(data), size_t(length));
    // PKCS #7: the last byte n (1 to 16) and n bytes of value n.
    const int pad = o[length - 1];
    // Checked before the loop, so that it never reads ahead of the first byte. *plain is written
    // only once the padding has passed.
    if (pad < 1 || pad > kBlock)
        return false;
    for (int i = 1; i <= pad; ++i) {
        if (o[length - i] != pad)
            return false;
    }
    out.truncate(length - pad);
    *plain = std::move(out);
    return true;
}
