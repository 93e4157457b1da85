#pragma once

#include <cstdarg>
#include <mutex>
#include <string>

// The narrow-character trace logger of low-level code, plain C++ so that the
// download library (no Qt) and the Qt modules share it. Every binary that
// links it has its own instance and its own file, as each Windows module has.
//
// A line is "hh:mm:ss:mmm level file( line ) message": it goes to standard
// error (the debugger output) and, when a "log" folder exists beside the
// executable, is appended to one file per instance named after its creation
// time (in the user's own log folder when others can write into that one;
// see PlatformLogFile); the file is opened and closed for every line, so
// several processes never hold it open. The level comes from the registry value
// HKCU\Software\Velmarch\Vek\Debug "TraceLevel", read once at creation; -1
// (missing) means off. Callers test it first (TV_TRACE and TVD_TRACE do), so
// with tracing off nothing is formatted or written.
//
// beginLine takes the lock and writes the prefix; printLine appends the
// body, writes the line and releases the lock. The two always come as a
// pair, so lines of different threads never mix.
class TvTraceLogger
{
public:
    enum Flag { TimeStamp = 0x1, LevelNumber = 0x2, SourcePosition = 0x4, WriteFile = 0x8, WriteStdout = 0x10 };
    static constexpr int LineBufferSize = 2048;
    static constexpr int BodyBufferSize = 1024;
    // Turns a finished line into the bytes written (the download library
    // stores its lines in the local code page).
    using LineEncoder = std::string (*)(const std::string &line);

    // This binary's logger, for the running executable's folder.
    static TvTraceLogger &instance();

    // A logger for the executable in executableFolder; empty: no file.
    explicit TvTraceLogger(const std::string &executableFolder);
    TvTraceLogger(const TvTraceLogger &) = delete;
    TvTraceLogger &operator=(const TvTraceLogger &) = delete;

    int level() const { return m_level; }
    bool isEnabled(int messageLevel) const { return m_level >= 0 && m_level >= messageLevel; }
    int flags() const { return m_flags; }
    // Path of the trace file; empty when there is no log folder.
    const std::string &filePath() const { return m_filePath; }

    TvTraceLogger &beginLine(int line, int level, const char *file);
    void printLine(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void vprintLine(const char *format, va_list args);

    // Reads the level again and takes executableFolder as the executable's
    // folder (both are otherwise fixed at creation; tests use this).
    void reopen(const std::string &executableFolder);
    // Sends lines to standard error as well (default on).
    void setDebugOutput(bool on);
    void setLineEncoder(LineEncoder encoder);

    // The configured level: -1 when the value is missing or unreadable.
    static int readTraceLevel();

private:
    void openLogFile(const std::string &executableFolder);
    void append(const char *text, int length);
    void endLine();

    std::recursive_mutex m_lock;
    int m_level = -1;
    int m_flags = TimeStamp;
    bool m_debugOutput = true;
    LineEncoder m_encoder = nullptr;
    int m_lineLength = 0;
    char m_line[LineBufferSize];
    std::string m_filePath;
};

// Writes one trace line of the given level when the configured level is at
// least that high. Usage: TV_TRACE(3, "request %s\r\n", url);
#define TV_TRACE(level, ...)                                                                  \
    do {                                                                                      \
        TvTraceLogger &tvTraceLogger_ = TvTraceLogger::instance();                            \
        if (tvTraceLogger_.isEnabled(level))                                                  \
            tvTraceLogger_.beginLine(__LINE__, (level), __FILE__).printLine(__VA_ARGS__);     \
    } while (0)
