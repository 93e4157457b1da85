#include "Platform/core/PlatformNameFit.h"

#include "Platform/core/PlatformEncoding.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Names longer than this are never made.
constexpr size_t MostNameBytes = 255;
constexpr size_t MarkDigits = 16;
// "~" and the digits.
constexpr size_t MarkBytes = MarkDigits + 1;

size_t limitOf(long reported)
{
    return reported > 0 && size_t(reported) < MostNameBytes ? size_t(reported) : MostNameBytes;
}

// The longest beginning of text of at most bytes bytes that ends on a
// character boundary.
std::string wholeCharacters(const std::string &text, size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// A tail stays whole beside a head that gives way only where it leaves
// room for the mark put before it (none: 0) and a byte of the head.
bool staysWhole(size_t tailBytes, size_t markBytes, size_t limit)
{
    return tailBytes + markBytes < limit;
}

// The bytes of the mark fitName put at the end of name; 0 when it ends in
// none.
size_t markBytes(const std::string &name)
{
    if (name.size() <= MarkDigits || name[name.size() - MarkDigits - 1] != '~')
        return 0;
    for (size_t i = name.size() - MarkDigits; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return 0;
    }
    return MarkBytes;
}

// path with its last component fitted into what its folder holds: the
// part before byte kept gives way, from kept on it stays.
std::string fitLast(const std::string &path, size_t kept, bool marked)
{
    const std::string::size_type slash = path.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::string head = path.substr(start, kept - start);
    const std::string tail = path.substr(kept);
    const size_t limit = PlatformNameFit::nameLimitAt(PlatformNameFit::folderOf(path));
    if (head.size() + tail.size() <= limit)
        return path;
    return path.substr(0, start) + PlatformNameFit::fitName(head, tail, limit, marked);
}

} // namespace

namespace PlatformNameFit {

std::string folderOf(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

size_t nameLimit(int folder)
{
    return limitOf(folder == AT_FDCWD ? ::pathconf(".", _PC_NAME_MAX) : ::fpathconf(folder, _PC_NAME_MAX));
}

size_t nameLimitAt(const std::string &path)
{
    std::string folder = path.empty() ? std::string(".") : path;
    for (;;) {
        errno = 0;
        const long reported = ::pathconf(folder.c_str(), _PC_NAME_MAX);
        if (reported > 0 || (errno != ENOENT && errno != ENOTDIR))
            return limitOf(reported);
        const std::string above = folderOf(folder);
        if (above == folder)
            return MostNameBytes;
        folder = above;
    }
}

std::string fitName(const std::string &head, const std::string &tail, size_t limit, bool marked)
{
    if (head.size() + tail.size() <= limit)
        return head + tail;
    const std::string mark = marked ? "~" + PlatformEncoding::sha256Hex(head).substr(0, MarkDigits) : std::string();
    if (!staysWhole(tail.size(), mark.size(), limit))
        return tail.empty() ? wholeCharacters(head, limit) : fitName(head + tail, std::string(), limit, marked);
    return wholeCharacters(head, limit - tail.size() - mark.size()) + mark + tail;
}

std::string besideName(int folder, const std::string &name, const std::string &suffix)
{
    const std::string::size_type slash = name.rfind('/');
    if (slash == std::string::npos)
        return fitName(name, suffix, nameLimit(folder), true);
    const size_t limit = folder == AT_FDCWD ? nameLimitAt(folderOf(name)) : nameLimit(folder);
    return name.substr(0, slash + 1) + fitName(name.substr(slash + 1), suffix, limit, true);
}

size_t suffixAt(const std::string &path, bool folder)
{
    if (folder)
        return path.size();
    const std::string::size_type slash = path.rfind('/');
    const std::string::size_type dot = path.rfind('.');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path.size() : dot;
}

size_t insertAt(const std::string &path, bool folder, size_t textBytes)
{
    const size_t at = suffixAt(path, folder);
    const size_t limit = nameLimitAt(folderOf(path));
    return staysWhole(path.size() - at + textBytes, MarkBytes, limit) ? at : path.size();
}

std::string heldName(const std::string &path, bool folder)
{
    return fitLast(path, insertAt(path, folder, 0), true);
}

std::string insertedName(const std::string &path, bool folder, const std::string &text)
{
    const size_t at = insertAt(path, folder, text.size());
    const std::string::size_type slash = path.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t mark = markBytes(path.substr(start, at - start));
    return fitLast(path.substr(0, at) + text + path.substr(at), at - mark, false);
}

} // namespace PlatformNameFit
