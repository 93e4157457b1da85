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
void keyed(Mode *mode)
{
    const KeyPair pair = keyPair();
    mode->SetKeyWithIV(pair.key.data(), kKeyLength, pair.vector.data(), kKeyLength);
}

// Through the cipher library's filter: the result is produced aside and
// what fits is copied, so nothing is written past outCapacity.
template <typename Mode>
quint64 runAside(const unsigned char *in, unsigned inLength, unsigned char *out, unsigned outCapacity)
{
    Mode mode;
    keyed(&mode);
    const unsigned char *input = in ? in : reinterpret_cast<const unsigned char *>("");
    if (!in)
        inLength = 0;
    std::string produced;
    CryptoPP::StringSource source(input, inLength, true,
        new CryptoPP::StreamTransformationFilter(mode, new CryptoPP::StringSink(produced),
            CryptoPP::StreamTransformationFilter::PKCS_PADDING));
    if (out)
        std::memcpy(out, produced.data(), std::min<size_t>(produced.size(), outCapacity));
    return produced.size();
}

} // namespace

// When the whole result fits, the mode works on the caller's buffers
// directly (in place when in == out): a relayed frame is enciphered and
// deciphered once per hop, and a filter chain would grow a string for it.
quint64 ZelkEncryptUtils::Encrypt(const unsigned char *in, unsigned inLength,
                                  unsigned char *out, unsigned outCapacity)
{
    const quint64 cipherLength = (quint64(inLength) / kKeyLength + 1) * kKeyLength;
    if (!in)
        inLength = 0;
    if (!out || cipherLength > outCapacity)
        return runAside<CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption>(in, inLength, out, outCapacity);
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption mode;
    keyed(&mode);
    const unsigned whole = inLength - inLength % kKeyLength;
    // The tail is read before the blocks are written: in may equal out.
    unsigned char last[kKeyLength];
    const unsigned tail = inLength - whole;
    if (tail)
        std::memcpy(last, in + whole, tail);
    std::memset(last + tail, int(kKeyLength - tail), kKeyLength - tail);
    if (whole)
        mode.ProcessData(out, in, whole);
    mode.ProcessData(out + whole, last, kKeyLength);
    return cipherLength;
}

quint64 ZelkEncryptUtils::Decrypt(const unsigned char *in, unsigned inLength,
                                  unsigned char *out, unsigned outCapacity)
{
    if (!in || !out || inLength > outCapacity || inLength == 0 || inLength % kKeyLength != 0)
        return runAside<CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption>(in, inLength, out, outCapacity);
    CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption mode;
    keyed(&mode);
    mode.ProcessData(out, in, inLength);
    // PKCS #7: the last byte n (1 to 16) and n bytes of value n.
    const unsigned pad = out[inLength - 1];
    bool valid = pad >= 1 && pad <= unsigned(kKeyLength);
    for (unsigned i = 1; valid && i <= pad; ++i)
        valid = out[inLength - i] == pad;
    if (!valid)
        throw CryptoPP::InvalidCiphertext("StreamTransformationFilter: invalid PKCS #7 block padding found");
    return inLength - pad;
}

bool ZelkEncryptUtils::reloadKey()
{
    QMutexLocker lock(&keyMutex());
    return load();
}
