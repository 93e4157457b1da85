#pragma once

#include <cstdarg>
#include <mutex>
#include <string>

namespace tvd {

// The library's own trace: off unless HKCU\Software\Velmarch\Vek\Debug
// "TraceLevel" is set. A line goes to standard error (the debugger output of
// this platform) and, when a "log" folder exists beside the host program,
// is appended to a file there named by the logger's creation time.
// Callers check enabled() first (TVD_TRACE does), so with tracing off
// nothing is formatted or written.
class TvTraceLogger
{
public:
    enum Flags { TimeStamp = 0x1, LevelNumber = 0x2, SourcePosition = 0x4, ToFile = 0x8, ToStdout = 0x10 };
    static constexpr int MessageCapacity = 1024;
    static constexpr int LineCapacity = 2048;

    static TvTraceLogger &instance();

    // exeDir: folder whose "log" sub-folder receives the file (the host
    // program's folder for the instance); tests give their own.
    explicit TvTraceLogger(const std::string &exeDir);
    TvTraceLogger(const TvTraceLogger &) = delete;
    TvTraceLogger &operator=(const TvTraceLogger &) = delete;

    bool enabled(int level) const { return m_level >= 0 && m_level >= level; }
    int level() const { return m_level; }
    const std::string &logPath() const { return m_logPath; }
    int flags() const { return m_flags; }

    void printLine(int level, const char *sourceFile, int sourceLine, const char *format, ...)
        __attribute__((format(printf, 5, 6)));
    void vprintLine(int level, const char *sourceFile, int sourceLine, const char *format, va_list args);

    // Reads the level again and takes exeDir as the host program's folder
    // (the level and file are otherwise fixed at creation; tests use this).
    void reopen(const std::string &exeDir);

    // Sends the line to standard error as well (default on).
    void setDebugOutput(bool on) { m_debugOutput = on; }

private:
    bool openLogFile(const std::string &exeDir);
    void readTraceLevel();
    void endLine();

    std::recursive_mutex m_lock;
    int m_lineLength = 0;
    char m_line[LineCapacity];
    int m_level = -1;
    std::string m_logPath;
    int m_flags = TimeStamp;
    bool m_debugOutput = true;
};

} // namespace tvd

#define TVD_TRACE(level, ...)                                                              \
    do {                                                                                  \
        ::tvd::TvTraceLogger &tvdLog_ = ::tvd::TvTraceLogger::instance();                  \
        if (tvdLog_.enabled(level))                                                        \
            tvdLog_.printLine(level, __FILE__, __LINE__, __VA_ARGS__);                     \
    } while (0)
