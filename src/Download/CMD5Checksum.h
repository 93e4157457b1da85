#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace tvd {

class CFileIO;

// MD5 (RFC 1321) of files and byte streams, as 32 lower-case hex digits.
class CMD5Checksum
{
public:
    CMD5Checksum();
    virtual ~CMD5Checksum();
    CMD5Checksum(const CMD5Checksum &) = delete;
    CMD5Checksum &operator=(const CMD5Checksum &) = delete;

    // A file that cannot be opened reads as empty.
    static std::string ofFile(const std::wstring &path);
    static std::string ofStream(CFileIO &file);
    // Of the whole file open at fd, read from its start; its position, if
    // shared, is left alone. Empty when a read fails.
    static std::string ofDescriptor(int fd);

    void addBytes(const void *bytes, size_t count);
    std::string finishHex();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace tvd
