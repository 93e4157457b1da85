#include "Platform/core/PlatformCrashDump.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

extern char **environ;

namespace PlatformCrashDump {

namespace {

constexpr int BacktraceDepth = 64;

void writeText(int fd, const char *s)
{
    crashWriteAll(fd, s, std::strlen(s));
}

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void civilFromDays(long z, int *y, unsigned *m, unsigned *d)
{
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

void writeLine(int fd, const char *label, unsigned long value, bool hex)
{
    char line[96];
    CrashText out{line, sizeof(line)};
    out.add(label);
    out.add(" ");
    if (hex)
        out.addHex(value);
    else
        out.addDec(value);
    out.add("\n");
    crashWriteAll(fd, line, out.len);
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
        CrashText n{name, sizeof(name)};
        n.len = 1;
        n.addDec((unsigned long)i);
        writeLine(fd, name, (unsigned long)uc->uc_mcontext.regs[i], true);
    }
#endif
}

void copyMaps(int fd)
{
    writeText(fd, "maps\n");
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
        crashWriteAll(fd, buf, size_t(n));
    }
    ::close(in);
}

} // namespace

void CrashText::add(const char *s)
{
    while (*s && len + 1 < size)
        buf[len++] = *s++;
    buf[len] = '\0';
}

void CrashText::addDec(unsigned long v, int width)
{
    char tmp[24];
    int n = 0;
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

void CrashText::addHex(unsigned long v)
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

void crashWriteAll(int fd, const char *p, size_t n)
{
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

void crashAddLocalTime(CrashText &out, long utcOffset)
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    long t = long(ts.tv_sec) + utcOffset;
    long days = t / 86400;
    long secs = t % 86400;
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

bool writeCrashDump(const char *path, int sig, const siginfo_t *info, const void *ucontext, const char *version,
                    long utcOffset)
{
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
    char line[128];
    CrashText when{line, sizeof(line)};
    when.add("time ");
    crashAddLocalTime(when, utcOffset);
    when.add("\nversion ");
    when.add(version);
    when.add("\n");
    crashWriteAll(fd, line, when.len);

    writeRegisters(fd, ucontext);

    writeText(fd, "backtrace\n");
    void *frames[BacktraceDepth];
    const int depth = backtrace(frames, BacktraceDepth);
    backtrace_symbols_fd(frames, depth, fd);

    copyMaps(fd);
    writeText(fd, "end\n");
    ::close(fd);
    return true;
}

bool crashReporterUsable(const char *path)
{
    struct stat st;
    if (!path || !path[0] || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_uid != ::getuid() && st.st_uid != 0)
        return false;
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return false;
    return (st.st_mode & S_IXUSR) != 0;
}

bool startCrashReporter(char *const argv[])
{
    if (!crashReporterUsable(argv[0]))
        return false;
    // The child reports a failed exec through a pipe that a successful one
    // closes: a file that is there but will not run counts as not started.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // Not fork(): in a process with threads it takes the allocator's locks
    // first, which the crashing thread may hold (a fault inside malloc or
    // free), and would wait for ever. _Fork() runs no fork handlers.
    const pid_t pid = _Fork();
    if (pid == 0) {
        ::close(fds[0]);
        execve(argv[0], argv, environ);
        const int error = errno;
        crashWriteAll(fds[1], reinterpret_cast<const char *>(&error), sizeof error);
        _exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return false;
    }
    int error = 0;
    ssize_t n;
    do {
        n = ::read(fds[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(fds[0]);
    if (n > 0) {
        ::waitpid(pid, nullptr, 0);
        return false;
    }
    return true;
}

} // namespace PlatformCrashDump
