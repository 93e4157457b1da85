#include "Cipher/ZelkEncryptUtils.h"

#include "Cipher/ZelkAesKeySetting.h"
#include "Base/ZelkConstants.h"

#include <QMutex>
#include <QMutexLocker>

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include <array>
#include <cstring>
#include <string>

namespace {

constexpr int kKeyLength = CryptoPP::AES::DEFAULT_KEYLENGTH;
static_assert(kKeyLength == 16 && CryptoPP::AES::BLOCKSIZE == 16, "AES-128 with 16-byte blocks");

struct KeyPair
{
    std::array<unsigned char, kKeyLength> key;
    std::array<unsigned char, kKeyLength> vector;
};

// The setting's 16 bytes; the default when absent or malformed.
bool readSetting(const QString &name, const QString &defaultHex, unsigned char *out)
{
    bool wellFormed = true;
    const QByteArray bytes = ZelkAesKeySetting::read("ZelkEncryptUtils", ZelkFrameCipherSettings::KeyPath, name, defaultHex, &wellFormed);
    std::memcpy(out, bytes.constData(), kKeyLength);
    return wellFormed;
}

QMutex &keyMutex()
{
    static QMutex m;
    return m;
}

KeyPair &currentPair()
{
    static KeyPair p;
    return p;
}

bool &loaded()
{
    static bool l = false;
    return l;
}

// Under keyMutex.
bool load()
{
    KeyPair &p = currentPair();
    const bool keyOk = readSetting(ZelkFrameCipherSettings::KeyValue, ZelkFrameCipherSettings::DefaultKeyHex,
                                   p.key.data());
    const bool ivOk = readSetting(ZelkFrameCipherSettings::IvValue, ZelkFrameCipherSettings::DefaultIvHex,
                                  p.vector.data());
    loaded() = true;
    return keyOk && ivOk;
}

KeyPair keyPair()
{
    QMutexLocker lock(&keyMutex());
    if (!loaded())
        load();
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

bool ZelkEncryptUtils::reloadKey()
{
    QMutexLocker lock(&keyMutex());
    return load();
}
