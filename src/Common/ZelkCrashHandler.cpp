/*
 * Writes a plain-text crash dump from inside a fatal-signal handler and starts a separate reporter
 * program on it. install() does beforehand what a handler should not: it resolves paths, version
 * and time offset into fixed buffers in g_state, loads the unwinder and sets the handlers. On a
 * fault, onUnguardedFault calls crashExceptionFilter, which builds the file name from g_state,
 * lets writeMiniDump fill the file and then forks the reporter. The code on that path builds its
 * text in fixed buffers with Out and uses no Qt strings, because the heap or a lock may be in any
 * state when the signal arrives.
 */
#include "ZelkCrashHandler.h"

#include "ExecutablePath.h"
#include "FaultGuard.h"
#include "PlatformKnownFolders.h"
#include "PlatformNames.h"
#include "PlatformRegistry.h"
#include "RuntimeDir.h"
#include "ZelkConstants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr size_t kPathMax = 4096;
constexpr int kBacktraceDepth = 64;

// Everything the handler reads, prepared by install().
struct CrashState
{
    // Empty when install() found no usable folder; crashExceptionFilter then writes no dump.
    char dumpFolder[kPathMax] = {};
    char version[64] = {};
    char reporter[kPathMax] = {};
    char titleArg[32] = {};
    char exeNameArg[kPathMax] = {};
    // Seconds east of UTC. It is stored because localtime_r may take locks, which a signal handler
    // must not wait for.
    long utcOffset = 0;
    char dumpPath[kPathMax] = {};
    // The 16 extra bytes hold the ten characters of "/dumpfile:" and the terminator, so a path
    // that fills dumpPath still fits whole.
    char dumpFileArg[kPathMax + 16] = {};
};

CrashState g_state;
std::atomic<bool> g_installed{false};
// Set on the first fault and not cleared, so a process makes at most one attempt at a dump.
volatile sig_atomic_t g_inHandler = 0;
// Static because the kernel goes on using it after install() returns. The 4096-byte buffer of
// copyMaps and the frame array of writeMiniDump must fit on it together.
char g_mainAltStack[64 * 1024];

// --- async-signal-safe text building -------------------------------------

struct Out
{
    // Borrowed from the caller, with a size of at least 1. After each add the text ends in a zero
    // byte and len is below size; text that does not fit is cut off silently.
    char *buf;
    size_t size;
    size_t len = 0;
    void add(const char *s)
    {
        while (*s && len + 1 < size)
            buf[len++] = *s++;
        buf[len] = '\0';
    }
    void addDec(unsigned long v, int width = 0)
    {
        char tmp[24];
        int n = 0;
        // Digits come out lowest first and are copied backwards afterwards. The do loop makes 0
        // print as "0", and width pads with zeros: addDec(7, 2) gives "07".
        do {
            tmp[n++] = char('0' + v % 10);
            v /= 10;
        } while (v && n < 24);
        while (n < width && n < 24)
            tmp[n++] = '0';
        while (n > 0 && len + 1 < size)
            buf[len++] = tmp[--n];
        buf[len] = '\0';
    }
    void addHex(unsigned long v)
    {
        add("0x");
        char tmp[20];
        int n = 0;
        do {
            tmp[n++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v && n < 20);
        while (n > 0 && len + 1 < size)
            buf[len++] = tmp[--n];
        buf[len] = '\0';
    }
};

void writeAll(int fd, const char *p, size_t n)
{
    // A write may take only part of the data, so the loop goes on from where it stopped. An
    // interrupted call is repeated; after another error the rest is dropped, since the handler has
    // nobody to tell.
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        p += w;
        n -= size_t(w);
    }
}

void writeText(int fd, const char *s)
{
    writeAll(fd, s, std::strlen(s));
}

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void civilFromDays(long z, int *y, unsigned *m, unsigned *d)
{
    // Shifts the count to start at 0000-03-01, so that the leap day is the last day of a counted
    // year. Day 19782 becomes 739250: era 5, day of era 8765, year of era 23, day of year 365,
    // month index 11. That is 29 February, and as January and February belong to the next civil
    // year, 2023 becomes 2024.
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long yy = long(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = int(yy + (*m <= 2));
}

// Local time as "%Y-%m-%d %H-%M-%S", with the offset taken at installation.
void addLocalTime(Out &out)
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    long t = long(ts.tv_sec) + g_state.utcOffset;
    long days = t / 86400;
    long secs = t % 86400;
    // Division truncates towards zero, so a time before 1970 leaves a negative rest: -1 becomes
    // day -1, second 86399.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    int y;
    unsigned m, d;
    civilFromDays(days, &y, &m, &d);
    out.addDec((unsigned long)y, 4);
    out.add("-");
    out.addDec(m, 2);
    out.add("-");
    out.addDec(d, 2);
    out.add(" ");
    out.addDec((unsigned long)(secs / 3600), 2);
    out.add("-");
    out.addDec((unsigned long)(secs / 60 % 60), 2);
    out.add("-");
    out.addDec((unsigned long)(secs % 60), 2);
}

void writeLine(int fd, const char *label, unsigned long value, bool hex)
{
    char line[96];
    Out out{line, sizeof(line)};
    out.add(label);
    out.add(" ");
    if (hex)
        out.addHex(value);
    else
        out.addDec(value);
    out.add("\n");
    writeAll(fd, line, out.len);
}

void writeRegisters(int fd, const void *ucontext)
{
    writeText(fd, "registers\n");
    if (!ucontext)
        return;
    const ucontext_t *uc = static_cast<const ucontext_t *>(ucontext);
#if defined(__x86_64__)
    static const struct { const char *name; int index; } regs[] = {
        {"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
        {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},
        {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13},
        {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}};
    for (const auto &r : regs)
        writeLine(fd, r.name, (unsigned long)uc->uc_mcontext.gregs[r.index], true);
#elif defined(__aarch64__)
    writeLine(fd, "pc", (unsigned long)uc->uc_mcontext.pc, true);
    writeLine(fd, "sp", (unsigned long)uc->uc_mcontext.sp, true);
    for (int i = 0; i < 31; ++i) {
        char name[8] = {'x', 0};
        Out n{name, sizeof(name)};
        // Starts after the 'x' already in the buffer, so register 7 is named "x7".
        n.len = 1;
        n.addDec((unsigned long)i);
        writeLine(fd, name, (unsigned long)uc->uc_mcontext.regs[i], true);
    }
#endif
}

void copyMaps(int fd)
{
    writeText(fd, "maps\n");
    // The mappings give the load addresses needed to relate the raw addresses in the dump to
    // modules.
    const int in = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        writeAll(fd, buf, size_t(n));
    }
    ::close(in);
}

// Accepts only a regular file that belongs to this user or root, that neither group nor others may
// write, and that its owner may execute. Otherwise another account could decide what runs after a
// crash. stat follows symbolic links, so the target is what is judged.
bool reporterUsable(const char *path)
{
    struct stat st;
    if (!path[0] || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_uid != ::getuid() && st.st_uid != 0)
        return false;
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return false;
    return (st.st_mode & S_IXUSR) != 0;
}

void startReporter(const char *dumpPath)
{
    if (!reporterUsable(g_state.reporter))
        return;
    Out arg{g_state.dumpFileArg, sizeof(g_state.dumpFileArg)};
    arg.add("/dumpfile:");
    arg.add(dumpPath);
    char *argv[] = {g_state.reporter, g_state.titleArg, g_state.exeNameArg, g_state.dumpFileArg, nullptr};
    // The child has only the forking thread, and locks held by others stay locked in it, so it
    // goes straight to execve. The parent does not wait for the reporter, which outlives it.
    const pid_t pid = fork();
    if (pid == 0) {
        execve(g_state.reporter, argv, environ);
        // Reached only when execve failed; _exit skips the exit handlers and stream flushing
        // copied from the parent.
        _exit(127);
    }
}

void onUnguardedFault(int sig, siginfo_t *info, void *ucontext)
{
    // SIGABRT (6) thus ends with status 134 on success. On a plain return from SIGABRT, abort()
    // restores the default action and raises the signal again.
    if (crashExceptionFilter(sig, info, ucontext) == 1)
        _exit(128 + sig); // handled: no core file, no second report
}

void copyInto(char *dst, size_t size, const QByteArray &src)
{
    // One byte is kept for the terminator, so size must be at least 1; longer input is cut.
    const size_t n = std::min(size - 1, size_t(src.size()));
    std::memcpy(dst, src.constData(), n);
    dst[n] = '\0';
}

// Only characters that cannot change where the dump goes.
QByteArray safeFileNamePart(const QString &text)
{
    QByteArray out;
    for (const QChar c : text.left(32)) {
        // A character outside Latin-1 turns into 0 here and so ends up as '_', as a slash does:
        // "1.2/3" becomes "1.2_3".
        const char l = c.toLatin1();
        const bool ok = (l >= '0' && l <= '9') || (l >= 'a' && l <= 'z') || (l >= 'A' && l <= 'Z') || l == '.'
                        || l == '-' || l == '_';
        out += ok ? l : '_';
    }
    return out;
}

void installAbortHandler()
{
    struct sigaction sa = {};
    sa.sa_sigaction = onUnguardedFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGABRT, &sa, nullptr);
}

} // namespace

namespace ZelkCrashHandler {

void install()
{
    const QString exeFolder = QFile::decodeName(zelk::platform::executableFolder().c_str());

    QString folder = PlatformKnownFolders::path(PlatformKnownFolders::Folder::LocalAppData);
    if (!folder.isEmpty())
        folder += QLatin1String("/Velmarch/Zelk/Dump");
    const QByteArray folderBytes = QFile::encodeName(folder);
    struct stat st;
    // The folder must exist or be creatable and must belong to this user, because dumps contain
    // process data.
    const bool folderOk = !folder.isEmpty()
                          && zelk::platform::makePath(folderBytes.toStdString(), 0700)
                          && ::stat(folderBytes.constData(), &st) == 0 && st.st_uid == ::getuid();
    copyInto(g_state.dumpFolder, sizeof(g_state.dumpFolder), folderOk ? folderBytes : QByteArray());

    QString version = crashHandlerVersion();
    if (version.isEmpty())
        version = QStringLiteral("0");
    copyInto(g_state.version, sizeof(g_state.version), safeFileNamePart(version));

    // The reporter is only ever run from beside the installed executable.
    copyInto(g_state.reporter, sizeof(g_state.reporter), QFile::encodeName(exeFolder + QLatin1Char('/') + PlatformNames::programName(QStringLiteral("VekCrash.exe"))));
    copyInto(g_state.titleArg, sizeof(g_state.titleArg), "/title:Vek");
    copyInto(g_state.exeNameArg, sizeof(g_state.exeNameArg),
             "/exename:" + QFile::encodeName(exeFolder + QLatin1Char('/') + PlatformNames::programName(QStringLiteral("Zelk.exe"))));

    const std::time_t now = std::time(nullptr);
    std::tm tm = {};
    localtime_r(&now, &tm);
    g_state.utcOffset = tm.tm_gmtoff;

    // The first backtrace() loads the unwinder; do it now, not in the handler.
    void *frames[2];
    backtrace(frames, 2);

    // The main thread gets an alternate stack, so a stack overflow is handled.
    stack_t cur = {};
    // An alternate stack that is already set stays in place. The setting holds for the calling
    // thread only, so install() has to run on the main thread.
    if (sigaltstack(nullptr, &cur) == 0 && (cur.ss_flags & SS_DISABLE)) {
        stack_t alt = {};
        alt.ss_sp = g_mainAltStack;
        alt.ss_size = sizeof(g_mainAltStack);
        sigaltstack(&alt, nullptr);
    }

    // The handlers come after g_state is filled, so a fault cannot meet half-prepared data.
    zelk::platform::setUnguardedFaultHandler(onUnguardedFault);
    installAbortHandler();
    g_installed = true;
}

bool isInstalled()
{
    return g_installed;
}

QString dumpFolder()
{
    return QFile::decodeName(g_state.dumpFolder);
}

QString reporterPath()
{
    // Checked again on each call, because the file may have changed since install().
    return reporterUsable(g_state.reporter) ? QFile::decodeName(g_state.reporter) : QString();
}

} // namespace ZelkCrashHandler

int crashExceptionFilter(int sig, siginfo_t *info, void *ucontext)
{
    if (g_inHandler)
        return 0; // a fault inside the handler: let the default action end it
    g_inHandler = 1;
    if (!g_state.dumpFolder[0])
        return 0;
    // Gives for example "<folder>/Zelk_1.2_2024-02-29 13-05-09.dmp"; the time uses dashes where a
    // clock would have colons.
    Out path{g_state.dumpPath, sizeof(g_state.dumpPath)};
    path.add(g_state.dumpFolder);
    path.add("/Zelk_");
    path.add(g_state.version);
    path.add("_");
    addLocalTime(path);
    path.add(".dmp");
    if (!writeMiniDump(g_state.dumpPath, sig, info, ucontext))
        return 0;
    startReporter(g_state.dumpPath);
    return 1;
}

bool writeMiniDump(const char *path, int sig, const siginfo_t *info, const void *ucontext)
{
    // O_NOFOLLOW refuses a symbolic link at the final name, and O_NONBLOCK keeps the open from
    // hanging on a FIFO; the fstat check below then rejects whatever is not a regular file. A dump
    // of the same name is overwritten.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    ::fchmod(fd, 0600);

    writeText(fd, "ZELKDUMP 1\n");
    writeLine(fd, "signal", (unsigned long)sig, false);
    writeLine(fd, "code", info ? (unsigned long)(unsigned)info->si_code : 0, false);
    writeLine(fd, "address", info ? (unsigned long)info->si_addr : 0, true);
    writeLine(fd, "pid", (unsigned long)::getpid(), false);
    writeLine(fd, "tid", (unsigned long)::syscall(SYS_gettid), false);
    // The text needs at most 66 characters, as the stored version has no more than 32.
    char line[128];
    Out when{line, sizeof(line)};
    when.add("time ");
    addLocalTime(when);
    when.add("\nversion ");
    when.add(g_state.version);
    when.add("\n");
    writeAll(fd, line, when.len);

    writeRegisters(fd, ucontext);

    writeText(fd, "backtrace\n");
    void *frames[kBacktraceDepth];
    const int depth = backtrace(frames, kBacktraceDepth);
    // Writes straight to the descriptor, whereas backtrace_symbols would call malloc.
    backtrace_symbols_fd(frames, depth, fd);

    copyMaps(fd);
    // Written after all the sections, so a dump without this line was cut short.
    writeText(fd, "end\n");
    ::close(fd);
    return true;
}

QString crashHandlerVersion()
{
    return PlatformRegistry::value(ZelkRegKeys::Root, QStringLiteral("Version")).toString().left(260);
}

void keepUnhandledExceptionFilter()
{
    // Before install() there is no prepared state for a handler to use. Afterwards this sets the
    // handlers again in case other code has replaced them.
    if (!g_installed)
        return;
    zelk::platform::installFaultHandlers();
    installAbortHandler();
}
