/*
 * Formats trace lines and writes them to standard error, standard output or a log file, as the
 * logger's settings choose. Construction and reopen() both go through openLogFile(), which reads
 * the level from the registry key and settles the file's path. Each line is built piece by piece
 * in one member buffer and handed to endLine(), so the lock is held from the first piece to the
 * last write.
 */
#include "Download/TvTraceLogger.h"

#include "Download/TvRegisterKey.h"
#include "Download/TvText.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace tvd {

namespace {

std::string executableDir()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return std::string();
    // readlink() adds no terminating zero, so the string is built from the returned length.
    std::string path(buf, size_t(n));
    const size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

} // namespace

TvTraceLogger &TvTraceLogger::instance()
{
    static TvTraceLogger logger(executableDir());
    return logger;
}

TvTraceLogger::TvTraceLogger(const std::string &exeDir)
{
    m_line[0] = '\0';
    openLogFile(exeDir);
}

void TvTraceLogger::reopen(const std::string &exeDir)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Cleared first, since openLogFile() leaves the path alone when there is no "log" folder, and
    // lines would go on to the old file.
    m_logPath.clear();
    openLogFile(exeDir);
}

void TvTraceLogger::readTraceLevel()
{
    TvRegisterKey key;
    m_level = -1;
    if (key.open("HKEY_CURRENT_USER", "Software\\Velmarch\\Vek\\Debug", TvRegisterKey::AllAccess) != 0)
        return;
    uint32_t value = 0;
    // The stored value is unsigned: 0xFFFFFFFF becomes -1 here, which enabled() takes as off.
    if (key.readDword("TraceLevel", &value) == 0)
        m_level = static_cast<int>(value);
}

bool TvTraceLogger::openLogFile(const std::string &exeDir)
{
    // Level and flags are set before the folder is looked at, so tracing to standard error works
    // without a file.
    readTraceLevel();
    m_flags = TimeStamp | LevelNumber | SourcePosition | ToFile;
    if (exeDir.empty())
        return false;
    const std::string folder = exeDir + "/log/";
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    const time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    char name[64];
    std::snprintf(name, sizeof name, "%4d%02d%02d%02d%02d%02d.log", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    // Only the path is settled here; the file is created when endLine() first appends to it.
    m_logPath = folder + name;
    return true;
}

void TvTraceLogger::printLine(int level, const char *sourceFile, int sourceLine, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprintLine(level, sourceFile, sourceLine, format, args);
    va_end(args);
}

void TvTraceLogger::vprintLine(int level, const char *sourceFile, int sourceLine, const char *format, va_list args)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_lineLength = 0;
    m_line[0] = '\0';
    auto append = [this](const char *text) {
        // One byte is kept for the terminating zero, so a full line holds 2047 bytes and further
        // pieces add nothing.
        const int room = LineCapacity - 1 - m_lineLength;
        const int len = int(std::strlen(text));
        const int take = len < room ? len : room;
        std::memcpy(m_line + m_lineLength, text, size_t(take));
        m_lineLength += take;
        m_line[m_lineLength] = '\0';
    };
    char part[64];
    if (m_flags & TimeStamp) {
        struct timeval tv;
        gettimeofday(&tv, nullptr);
        struct tm t;
        localtime_r(&tv.tv_sec, &t);
        std::snprintf(part, sizeof part, "%02d:%02d:%02d:%03d ", t.tm_hour, t.tm_min, t.tm_sec, int(tv.tv_usec / 1000));
        append(part);
    }
    if (m_flags & LevelNumber) {
        std::snprintf(part, sizeof part, "%d ", level);
        append(part);
    }
    if (m_flags & SourcePosition) {
        const char *base = sourceFile ? std::strrchr(sourceFile, '/') : nullptr;
        append(sourceFile ? (base ? base + 1 : sourceFile) : "NULL");
        std::snprintf(part, sizeof part, "( %d ) ", sourceLine);
        append(part);
    }
    char message[MessageCapacity];
    std::vsnprintf(message, sizeof message, format, args);
    append(message);
    endLine();
}

void TvTraceLogger::endLine()
{
    // Lines are built in UTF-8 and stored in the local code page.
    std::string out = utf8ToAnsi(std::string(m_line, size_t(m_lineLength)));
    // A failed conversion gives empty text; the UTF-8 bytes are written then, so the line is not
    // lost.
    if (out.empty() && m_lineLength > 0)
        out.assign(m_line, size_t(m_lineLength));
    if (m_debugOutput)
        std::fwrite(out.data(), 1, out.size(), stderr);
    if (m_flags & ToStdout)
        std::fwrite(out.data(), 1, out.size(), stdout);
    if ((m_flags & ToFile) && m_logPath.size() > 1) {
        // Opened and closed for each line, so a line has left the process's own buffers even if
        // the program crashes right after it.
        if (FILE *f = std::fopen(m_logPath.c_str(), "ab")) {
            std::fwrite(out.data(), 1, out.size(), f);
            std::fclose(f);
        }
    }
}

} // namespace tvd
