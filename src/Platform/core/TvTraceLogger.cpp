/*
 * Builds a trace line piece by piece in one fixed member buffer, then writes it to standard error
 * and to the log file. beginLine leaves the mutex held and endLine, reached through printLine or
 * vprintLine, releases it, so a beginLine without its print call keeps other threads waiting.
 * openLogFile sets the level, the flags and the path together, at construction and again on
 * reopen.
 */
#include "Platform/core/TvTraceLogger.h"

#include "Platform/core/PlatformExecutablePath.h"
#include "Platform/core/PlatformLogFile.h"
#include "Platform/core/PlatformRegistryStore.h"

#include <cstdio>
#include <cstring>
#include <ctime>


namespace {

// The level belongs to the companion workbench's debug key.
constexpr const char *TraceLevelKey = "HKEY_CURRENT_USER\\Software\\Velmarch\\Vek\\Debug";
constexpr const char *TraceLevelValue = "TraceLevel";

// Returns a pointer into the argument, not a copy: "/src/core/a.cpp" gives "a.cpp".
const char *baseName(const char *file)
{
    const char *slash = std::strrchr(file, '/');
    return slash ? slash + 1 : file;
}

} // namespace

TvTraceLogger &TvTraceLogger::instance()
{
    // Built at the first call, which also reads the level and fixes the file name by that moment's
    // clock.
    static TvTraceLogger logger(PlatformExecutablePath::executableFolder());
    return logger;
}

TvTraceLogger::TvTraceLogger(const std::string &executableFolder)
{
    m_line[0] = '\0';
    openLogFile(executableFolder);
}

void TvTraceLogger::reopen(const std::string &executableFolder)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // openLogFile returns early when it finds no folder; without this, lines would go on to the
    // previous file.
    m_filePath.clear();
    openLogFile(executableFolder);
}

void TvTraceLogger::setDebugOutput(bool on)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_debugOutput = on;
}

void TvTraceLogger::setLineEncoder(LineEncoder encoder)
{
    // The encoder is called from endLine with this same lock held.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_encoder = encoder;
}

int TvTraceLogger::readTraceLevel()
{
    // The key is opened with full access, which creates it when absent.
    PlatformRegistryStore::createKey(TraceLevelKey);
    uint32_t value = 0;
    if (!PlatformRegistryStore::readDWord(TraceLevelKey, TraceLevelValue, &value))
        return -1;
    // A stored value above 0x7fffffff turns negative here and so counts as off.
    return int(value);
}

void TvTraceLogger::openLogFile(const std::string &executableFolder)
{
    // Level and flags come before the early returns, so a logger without a file still writes to
    // standard error.
    m_level = readTraceLevel();
    m_flags = TimeStamp | LevelNumber | SourcePosition | WriteFile;
    if (executableFolder.empty())
        return;
    std::string folder = executableFolder;
    if (folder.back() != '/')
        folder += '/';
    // No folder beside the program, no file: it is never created here. One
    // that others can write into sends the file to the user's own folder.
    folder = PlatformLogFile::chooseFolder(folder + "log", false);
    if (folder.empty())
        return;
    folder += '/';

    const std::time_t now = std::time(nullptr);
    std::tm tm = {};
    localtime_r(&now, &tm);
    char name[32];
    // For example 20240305140709.log: 18 characters and the terminator, well within the 32 bytes.
    std::snprintf(name, sizeof(name), "%4d%02d%02d%02d%02d%02d.log", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    m_filePath = folder + name;
}

void TvTraceLogger::append(const char *text, int length)
{
    // One byte stays free for the terminator. With 2000 bytes in the buffer the room is 47, so a
    // text of 100 bytes is cut to 47.
    const int room = LineBufferSize - 1 - m_lineLength;
    const int take = length < room ? length : room;
    // Also catches the negative length that snprintf returns on an error.
    if (take <= 0)
        return;
    std::memcpy(m_line + m_lineLength, text, size_t(take));
    m_lineLength += take;
    m_line[m_lineLength] = '\0';
}

TvTraceLogger &TvTraceLogger::beginLine(int line, int level, const char *file)
{
    m_lock.lock();
    m_lineLength = 0;
    m_line[0] = '\0';
    char part[64];
    if (m_flags & TimeStamp) {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        std::tm tm = {};
        localtime_r(&ts.tv_sec, &tm);
        const int n = std::snprintf(part, sizeof(part), "%02d:%02d:%02d:%03d ", tm.tm_hour, tm.tm_min, tm.tm_sec,
                                    int(ts.tv_nsec / 1000000));
        append(part, n);
    }
    if (m_flags & LevelNumber) {
        const int n = std::snprintf(part, sizeof(part), "%d ", level);
        append(part, n);
    }
    if (m_flags & SourcePosition) {
        // The file's own name: build folders say nothing to the reader.
        const char *name = file ? baseName(file) : "NULL";
        append(name, int(std::strlen(name)));
        const int n = std::snprintf(part, sizeof(part), "( %d ) ", line);
        append(part, n);
    }
    return *this;
}

void TvTraceLogger::printLine(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprintLine(format, args);
    va_end(args);
}

void TvTraceLogger::vprintLine(const char *format, va_list args)
{
    char body[BodyBufferSize];
    std::memset(body, 0, sizeof(body));
    // Cuts the message at 1023 bytes.
    std::vsnprintf(body, sizeof(body), format, args);
    append(body, int(std::strlen(body)));
    endLine();
}

// Adds no line break: the caller's format brings its own.
void TvTraceLogger::endLine()
{
    std::string out(m_line, size_t(m_lineLength));
    if (m_encoder && !out.empty()) {
        // An empty result from the encoder leaves the line as it was.
        std::string encoded = m_encoder(out);
        if (!encoded.empty())
            out.swap(encoded);
    }
    if (m_debugOutput)
        std::fwrite(out.data(), 1, out.size(), stderr);
    if (m_flags & WriteStdout)
        std::fwrite(out.data(), 1, out.size(), stdout);
    // A file that cannot be written loses the line silently.
    if ((m_flags & WriteFile) && m_filePath.size() > 1)
        PlatformLogFile::append(m_filePath, out.data(), out.size());
    // Matches the lock in beginLine, so both calls must come from the same thread.
    m_lock.unlock();
}
