/*
 * Hashes input piece by piece with Crypto++, so a large file needs just one block of memory. The
 * stream and descriptor readers each feed a local sum through addBytes until a read returns 0 and
 * close it with finishHex.
 */
#include "Download/CMD5Checksum.h"

#include "Download/CFileIO.h"

// Must precede the include: md5.h declares the CryptoPP::Weak namespace only when this is defined.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace tvd {

struct CMD5Checksum::State
{
    CryptoPP::Weak::MD5 md5;
};

CMD5Checksum::CMD5Checksum()
    : m_state(new State)
{
}

CMD5Checksum::~CMD5Checksum() = default;

void CMD5Checksum::addBytes(const void *bytes, size_t count)
{
    if (bytes && count)
        m_state->md5.Update(static_cast<const CryptoPP::byte *>(bytes), count);
}

std::string CMD5Checksum::finishHex()
{
    CryptoPP::byte digest[CryptoPP::Weak::MD5::DIGESTSIZE];
    // Final also restarts the hash, so a second finishHex without new bytes gives the digest of
    // empty input.
    m_state->md5.Final(digest);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (CryptoPP::byte b : digest) {
        // High half first: byte 0xAF gives hex[10] and hex[15], "af".
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string CMD5Checksum::ofStream(CFileIO &file)
{
    CMD5Checksum sum;
    std::vector<char> block(8192);
    for (;;) {
        const size_t n = file.read(block.data(), block.size());
        if (n == 0)
            break;
        sum.addBytes(block.data(), n);
    }
    return sum.finishHex();
}

std::string CMD5Checksum::ofFile(const std::wstring &path)
{
    CFileIO file;
    file.open(path, "rb");
    return ofStream(file);
}

std::string CMD5Checksum::ofDescriptor(int fd)
{
    CMD5Checksum sum;
    std::vector<char> block(65536);
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, block.data(), block.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::string();
        if (n == 0)
            break;
        sum.addBytes(block.data(), size_t(n));
        at += n;
    }
    return sum.finishHex();
}

} // namespace tvd
