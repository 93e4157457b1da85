#include "ZelkEncryptUtils.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

#include <crypto++/aes.h>
#include <crypto++/filters.h>
#include <crypto++/modes.h>

#include <array>
#include <cstring>
#include <string>

namespace {

constexpr int kKeyLength = CryptoPP::AES::DEFAULT_KEYLENGTH;
static_assert(kKeyLength == 16 && CryptoPP::AES::BLOCKSIZE == 16, "AES-128 with 16-byte blocks");

const char kCipherKeySetting[] = "FileTransfer/CipherKey";
const char kCipherVectorSetting[] = "FileTransfer/CipherVector";

// Defaults shared with the message server; a deployment overrides them
// through the settings.
const char kDefaultKey[] = "Zk4-Lm8.Pq2_Wv6x";
const char kDefaultVector[] = "hT3nB7-xR1.cF5_q";
static_assert(sizeof(kDefaultKey) == kKeyLength + 1 && sizeof(kDefaultVector) == kKeyLength + 1,
              "16 printable characters each");

struct KeyPair
{
    std::array<unsigned char, kKeyLength> key;
    std::array<unsigned char, kKeyLength> vector;
};

KeyPair defaultPair()
{
    KeyPair p;
    std::memcpy(p.key.data(), kDefaultKey, kKeyLength);
    std::memcpy(p.vector.data(), kDefaultVector, kKeyLength);
    return p;
}

QMutex &keyMutex()
{
    static QMutex m;
    return m;
}

KeyPair &currentPair()
{
    static KeyPair p = defaultPair();
    return p;
}

KeyPair keyPair()
{
    QMutexLocker lock(&keyMutex());
    return currentPair();
}

template <typename Mode>
quint64 run(const unsigned char *in, unsigned inLength, unsigned char *out, unsigned outCapacity,
            quint64 largestOutput)
{
    const KeyPair pair = keyPair();
    Mode mode;
    mode.SetKeyWithIV(pair.key.data(), kKeyLength, pair.vector.data(), kKeyLength);
    const unsigned char *input = in ? in : reinterpret_cast<const unsigned char *>("");
    if (!in)
        inLength = 0;

    if (out && largestOutput <= outCapacity) {
        CryptoPP::ArraySink *sink = new CryptoPP::ArraySink(out, outCapacity);
        CryptoPP::StringSource source(input, inLength, false,
            new CryptoPP::StreamTransformationFilter(mode, sink,
                CryptoPP::StreamTransformationFilter::PKCS_PADDING));
        source.PumpAll();
        return sink->TotalPutLength();
    }
    // The caller's buffer may be too small: produce everything aside and
    // copy what fits, so nothing is written past outCapacity.
    std::string produced;
    CryptoPP::StringSource source(input, inLength, true,
        new CryptoPP::StreamTransformationFilter(mode, new CryptoPP::StringSink(produced),
            CryptoPP::StreamTransformationFilter::PKCS_PADDING));
    if (out)
        std::memcpy(out, produced.data(), std::min<size_t>(produced.size(), outCapacity));
    return produced.size();
}

} // namespace

quint64 ZelkEncryptUtils::Encrypt(const unsigned char *in, unsigned inLength,
                                  unsigned char *out, unsigned outCapacity)
{
    const quint64 cipherLength = (quint64(inLength) / kKeyLength + 1) * kKeyLength;
    return run<CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption>(in, inLength, out, outCapacity,
                                                               cipherLength);
}

quint64 ZelkEncryptUtils::Decrypt(const unsigned char *in, unsigned inLength,
                                  unsigned char *out, unsigned outCapacity)
{
    return run<CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption>(in, inLength, out, outCapacity,
                                                               inLength);
}

bool ZelkEncryptUtils::setKey(const QByteArray &key, const QByteArray &vector)
{
    if (key.size() != kKeyLength || vector.size() != kKeyLength)
        return false;
    QMutexLocker lock(&keyMutex());
    std::memcpy(currentPair().key.data(), key.constData(), kKeyLength);
    std::memcpy(currentPair().vector.data(), vector.constData(), kKeyLength);
    return true;
}

bool ZelkEncryptUtils::applySettings(const QSettings &settings)
{
    const QByteArray key = settings.contains(QLatin1String(kCipherKeySetting))
        ? settings.value(QLatin1String(kCipherKeySetting)).toString().toLatin1()
        : QByteArray(kDefaultKey);
    const QByteArray vector = settings.contains(QLatin1String(kCipherVectorSetting))
        ? settings.value(QLatin1String(kCipherVectorSetting)).toString().toLatin1()
        : QByteArray(kDefaultVector);
    return setKey(key, vector);
}

void ZelkEncryptUtils::resetKey()
{
    QMutexLocker lock(&keyMutex());
    currentPair() = defaultPair();
}
