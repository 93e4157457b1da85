#pragma once

#include <string>

// Digest and text encodings the platform layer and the download library share.
namespace PlatformEncoding {

// Lower-case hex SHA-256 of the bytes.
std::string sha256Hex(const std::string &data);

// Standard base64 without line breaks.
std::string base64Encode(const std::string &bytes);
// Decodes standard base64; characters outside the alphabet are skipped.
std::string base64Decode(const std::string &text);

} // namespace PlatformEncoding
