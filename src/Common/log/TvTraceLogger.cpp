/*
 * Builds each trace line in one fixed buffer and writes it to standard error and, if a path was
 * set, to a file. The constructor settles the level and the path. After that, beginLine locks and
 * writes the prefix, and printLine adds the body and calls endLine, which writes and unlocks. The
 * buffer and its length are shared by all threads, so they may be used only while the lock is
 * held. printLine without a preceding beginLine would release a lock it does not own.
 */
#include "Common/log/TvTraceLogger.h"

#include "Platform/core/ExecutablePath.h"
#include "Platform/PlatformRegistry.h"

#include <QVariant>

#include <cstdarg>
#include <cstring>
#include <ctime>

#include <sys/stat.h>

namespace {

// The level belongs to the companion workbench's debug key.
const QString kTraceLevelKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Velmarch\\Vek\\Debug");
const QString kTraceLevelValue = QStringLiteral("TraceLevel");

} // namespace

TvTraceLogger &TvTraceLogger::instance()
{
    // Built on first use; C++ makes this initialization run once even when several threads arrive
    // together.
    static TvTraceLogger logger(zelk::platform::executableFolder());
    return logger;
}

TvTraceLogger::TvTraceLogger(const std::string &executableFolder)
{
    m_line[0] = '\0';
    openLogFile(executableFolder);
}

TvTraceLogger::~TvTraceLogger()
{
    if (m_file)
        std::fclose(m_file);
}

int TvTraceLogger::readTraceLevel()
{
    // Read-only: looking at the level never creates the key.
    const QVariant v = PlatformRegistry::value(kTraceLevelKey, kTraceLevelValue);
    // Only a DWORD counts: a level stored as text gives -1, which turns tracing off.
    if (v.type() != QVariant::UInt)
        return -1;
    return int(v.toUInt());
}

void TvTraceLogger::openLogFile(const std::string &executableFolder)
{
    m_level = readTraceLevel();
    m_flags |= TimeStamp | LevelNumber | SourcePosition | WriteFile;

    std::string folder = executableFolder;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    folder += "log/";
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return; // no folder, no file; it is never created here

    // Only the name is fixed here. endLine opens the file at the first line, so a run that traces
    // nothing leaves no file.
    const std::time_t now = std::time(nullptr);
    std::tm tm = {};
    localtime_r(&now, &tm);
    char name[4096];
    std::snprintf(name, sizeof(name), "%s%4d%02d%02d%02d%02d%02d.log", folder.c_str(), tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    m_filePath = name;
}

void TvTraceLogger::append(const char *format, ...)
{
    const int room = LineBufferSize - m_lineLength;
    if (room <= 1)
        return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(m_line + m_lineLength, size_t(room), format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would need, so a cut text counts as room - 1.
    // With 2040 characters used, room is 8, and a text of 20 adds 7; the length stops at 2047 and
    // later calls return early.
    if (n > 0)
        m_lineLength += n < room ? n : room - 1;
}

TvTraceLogger &TvTraceLogger::beginLine(int line, int level, const char *file)
{
    m_lock.lock();
    m_lineLength = 0;
    m_line[0] = '\0';
    if (m_flags & TimeStamp) {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        std::tm tm = {};
        localtime_r(&ts.tv_sec, &tm);
        append("%02d:%02d:%02d:%03d ", tm.tm_hour, tm.tm_min, tm.tm_sec, int(ts.tv_nsec / 1000000));
    }
    if (m_flags & LevelNumber)
        append("%d ", level);
    if (m_flags & SourcePosition)
        append("%s( %d ) ", file ? file : "NULL", line);
    return *this;
}

void TvTraceLogger::printLine(const char *format, ...)
{
    char body[BodyBufferSize];
    std::memset(body, 0, sizeof(body));
    va_list args;
    va_start(args, format);
    std::vsnprintf(body, sizeof(body), format, args);
    va_end(args);
    // The finished body goes through "%s" so that percent signs in it are not read as a format
    // again. It holds at most 1023 characters.
    append("%s", body);
    endLine();
}

void TvTraceLogger::endLine()
{
    std::fwrite(m_line, 1, size_t(m_lineLength), stderr);
    if ((m_flags & WriteFile) && m_filePath.size() > 1) {
        // Kept open for the run; a file that cannot be opened is skipped.
        if (!m_file)
            m_file = std::fopen(m_filePath.c_str(), "ae");
        if (m_file) {
            std::fwrite(m_line, 1, size_t(m_lineLength), m_file);
            // Flushing after each line keeps the lines already written if the process crashes.
            std::fflush(m_file);
        }
    }
    m_lock.unlock();
}
