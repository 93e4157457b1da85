/*
 * Opens one file at a time through the C stream functions and lets several threads share its
 * reads, each read holding the lock for its whole length.
 */
#include "Download/CFileIO.h"

#include "Download/TvText.h"

namespace tvd {

CFileIO::~CFileIO()
{
    close();
}

bool CFileIO::open(const std::wstring &path, const std::string &mode)
{
    close();
    if (mode != "r+b" && mode != "rb" && mode != "w+b" && mode != "wb" && mode != "a+b")
        return false;
    const std::string native = nativePath(path);
    if (native.empty())
        return false;
    // The added e marks the descriptor close-on-exec, so that child processes do not inherit it.
    m_file = std::fopen(native.c_str(), (mode + "e").c_str());
    return m_file != nullptr;
}

size_t CFileIO::read(void *buffer, size_t count)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_file || !buffer || count == 0)
        return 0;
    return std::fread(buffer, 1, count, m_file);
}

void CFileIO::close()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

} // namespace tvd
