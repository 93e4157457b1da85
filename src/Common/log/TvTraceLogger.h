#pragma once

#include <cstdio>
#include <mutex>
#include <string>

// Process-wide narrow-character trace logger for low-level code. Lines go
// to standard error (the debugger output) and, when a "log" folder exists
// beside the executable, to one file per run named after the start time.
// The level comes from the registry value TraceLevel, read once; callers
// test it (isEnabled) before writing a line, best through TV_TRACE.
//
// beginLine takes the lock and writes the prefix, printLine appends the
// body, writes the line and releases the lock: the two always come as a
// pair, so lines of different threads never mix.
class TvTraceLogger
{
public:
    enum Flag { TimeStamp = 1, LevelNumber = 2, SourcePosition = 4, WriteFile = 8 };
    static const int LineBufferSize = 2048;
    static const int BodyBufferSize = 1024;

    static TvTraceLogger &instance();

    // A logger for the executable in executableFolder (instance() uses the
    // running one).
    explicit TvTraceLogger(const std::string &executableFolder);
    ~TvTraceLogger();
    TvTraceLogger(const TvTraceLogger &) = delete;
    TvTraceLogger &operator=(const TvTraceLogger &) = delete;

    int level() const { return m_level; }
    bool isEnabled(int messageLevel) const { return m_level >= 0 && m_level >= messageLevel; }
    // Narrow path of the trace file; empty when there is no log folder.
    const std::string &filePath() const { return m_filePath; }

    TvTraceLogger &beginLine(int line, int level, const char *file);
    void printLine(const char *format, ...) __attribute__((format(printf, 2, 3)));

    // The configured level: -1 when the value is missing or unreadable.
    static int readTraceLevel();

private:
    void openLogFile(const std::string &executableFolder);
    void append(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void endLine();

    std::recursive_mutex m_lock;
    int m_level = -1;
    unsigned char m_flags = TimeStamp;
    int m_lineLength = 0;
    char m_line[LineBufferSize];
    std::string m_filePath;
    FILE *m_file = nullptr;
};

// Writes one trace line of the given level when the configured level is at
// least that high. Usage: TV_TRACE(3, "request %s\r\n", url);
#define TV_TRACE(level, ...)                                                   \
    do {                                                                       \
        TvTraceLogger &tvTraceLogger_ = TvTraceLogger::instance();             \
        if (tvTraceLogger_.isEnabled(level))                                   \
            tvTraceLogger_.beginLine(__LINE__, (level), __FILE__).printLine(__VA_ARGS__); \
    } while (0)
