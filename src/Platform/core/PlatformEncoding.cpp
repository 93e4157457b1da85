/*
 * Runs each conversion as a Crypto++ pipeline that is built, drained and destroyed within one
 * statement, collecting the result in a local string.
 */
#include "Platform/core/PlatformEncoding.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

namespace PlatformEncoding {

std::string sha256Hex(const std::string &data)
{
    std::string out;
    CryptoPP::SHA256 hash;
    // Each filter deletes the one attached to it, hence the bare new; true pumps all input and
    // signals its end during construction.
    CryptoPP::StringSource(data, true,
        new CryptoPP::HashFilter(hash, new CryptoPP::HexEncoder(new CryptoPP::StringSink(out), false)));
    return out;
}

std::string base64Encode(const std::string &bytes)
{
    std::string out;
    // One input byte gives four characters, the last two being padding.
    CryptoPP::StringSource(bytes, true,
        new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), false));
    return out;
}

std::string base64Decode(const std::string &text)
{
    std::string out;
    CryptoPP::StringSource(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(out)));
    return out;
}

} // namespace PlatformEncoding
