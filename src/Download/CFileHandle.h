#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tvd {

// A file opened by path, or a second handle on a file another holds open,
// closed on destruction. Each handle keeps its own position, so several
// handles on one open file write their ranges side by side. Failures come
// back as false or 0; nothing is thrown or logged.
class CFileHandle
{
public:
    enum Access { Read = 1, Write = 2, ReadWrite = 3 };
    // Windows share modes have no meaning here: several handles may write
    // one file (segments write disjoint ranges).
    enum Share { ShareNone = 0, ShareRead = 1, ShareWrite = 2 };
    enum Disposition { CreateAlways, CreateNew, OpenExisting, OpenAlways, TruncateExisting };
    enum MoveMethod { FromStart, FromCurrent, FromEnd };

    CFileHandle() = default;
    ~CFileHandle();
    CFileHandle(const CFileHandle &) = delete;
    CFileHandle &operator=(const CFileHandle &) = delete;

    bool open(const std::wstring &path, int access, int share, Disposition disposition);
    // A handle of its own on the regular file open at fd.
    bool openDescriptor(int fd);
    bool write(const void *buffer, size_t count);
    size_t read(void *buffer, size_t count);
    int64_t seek(MoveMethod method, int64_t offset);
    void rewind();
    bool setLength(int64_t length);
    // Data and metadata on disk.
    bool flush();
    bool close();
    bool deleteFile();

    bool isOpen() const { return m_fd >= 0; }
    const std::wstring &path() const { return m_path; }

private:
    // Takes fd when it is a regular file; closes it otherwise.
    bool adopt(int fd);

    int m_fd = -1;
    int64_t m_position = 0;
    std::wstring m_path;
};

} // namespace tvd
