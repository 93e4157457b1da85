#pragma once

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

namespace tvd {

// A file opened by a C mode text ("r+b", "rb", "w+b", "wb", "a+b"), whose
// reads are serialised.
class CFileIO
{
public:
    CFileIO() = default;
    virtual ~CFileIO();
    CFileIO(const CFileIO &) = delete;
    CFileIO &operator=(const CFileIO &) = delete;

    // Any other mode text opens nothing.
    bool open(const std::wstring &path, const std::string &mode);
    size_t read(void *buffer, size_t count);
    bool isOpen() const { return m_file != nullptr; }
    void close();

private:
    std::mutex m_lock;
    FILE *m_file = nullptr;
};

} // namespace tvd
