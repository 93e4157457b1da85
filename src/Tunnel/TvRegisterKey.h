#pragma once

#include <cstdint>
#include <string>

namespace tunnel {

// A key of the shared registry store, opened by path. Opening creates the
// key when it is missing. Results are 0 on success, else a non-zero code.
class TvRegisterKey
{
public:
    enum Access { Read = 1, Write = 2, AllAccess = 3 };
    static constexpr int MaxStringChars = 255;

    TvRegisterKey() = default;
    virtual ~TvRegisterKey();
    TvRegisterKey(const TvRegisterKey &) = delete;
    TvRegisterKey &operator=(const TvRegisterKey &) = delete;

    // root: "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE"; path below it.
    int open(const std::string &root, const std::string &path, int access = Read);
    // out changes only on success.
    int readDword(const std::string &name, uint32_t *out) const;
    // A value longer than maxChars fails and leaves out unchanged.
    int readString(const std::string &name, std::string *out, int maxChars = MaxStringChars) const;
    void close();
    bool isOpen() const { return m_open; }
    const std::string &keyPath() const { return m_keyPath; }

private:
    std::string m_keyPath;
    bool m_open = false;
};

} // namespace tunnel
