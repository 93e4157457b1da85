#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

void record(const std::string &line)
{
    const char *path = std::getenv("ZELK_TRACEWELL_LOG");
    if (!path || !*path)
        return;
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    if (::write(fd, text.data(), text.size()) < 0) {
        // nothing to do: the record is lost
    }
    ::close(fd);
}

std::string narrow(const wchar_t *text)
{
    std::string out;
    if (!text)
        return "(null)";
    for (; *text; ++text) {
        const unsigned c = unsigned(*text);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void SetCacheFileName(const wchar_t *name)
{
    record("SetCacheFileName " + narrow(name));
}

__attribute__((visibility("default"))) void SetCacheItemMaxCount(int count)
{
    record("SetCacheItemMaxCount " + std::to_string(count));
}

__attribute__((visibility("default"))) void WaitForUpLoadUserTraceLog()
{
    record("WaitForUpLoadUserTraceLog");
}

__attribute__((visibility("default"))) void TerminateUpLoadTraceLog()
{
    record("TerminateUpLoadTraceLog");
}

} // extern "C"
