#include "Platform/core/PlatformCrashDump.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

extern char **environ;

namespace PlatformCrashDump {

namespace {

constexpr int BacktraceDepth = 64;
constexpr size_t AltStackSize = 64 * 1024;

// The thread whose crash is being handled (0: none yet).
std::atomic<long> g_crashingThread{0};
static_assert(std::atomic<long>::is_always_lock_free, "the crash claim must be safe in a signal handler");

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

// The module map as the handler reads it: the kernel's text of
// /proc/self/maps, read with read(2) into a buffer of this module, so that
// nothing asks the loader (which another thread may hold) or allocates.
constexpr size_t MapsCapacity = 512 * 1024;
char g_maps[MapsCapacity];
std::atomic_flag g_mapsTaken = ATOMIC_FLAG_INIT;

struct MapsText
{
    const char *text = nullptr; // null: not read, frames go without modules
    size_t len = 0;
    int rest = -1;              // still open when the map is longer than the buffer
    bool owned = false;         // this crash holds the buffer
};

MapsText readMaps()
{
    MapsText maps;
    // A second dump written at the same time (writeMiniDump called outside
    // a crash) gets its frames without modules.
    if (g_mapsTaken.test_and_set())
        return maps;
    maps.owned = true;
    const int in = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return maps;
    size_t len = 0;
    while (len < MapsCapacity) {
        const ssize_t n = ::read(in, g_maps + len, MapsCapacity - len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        len += size_t(n);
    }
    maps.text = g_maps;
    maps.len = len;
    if (len == MapsCapacity)
        maps.rest = in;
    else
        ::close(in);
    return maps;
}

unsigned long parseHex(const char *&p, const char *end)
{
    unsigned long v = 0;
    for (; p < end; ++p) {
        const char c = *p;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            break;
        v = v * 16 + unsigned(digit);
    }
    return v;
}

// One line of the map: "start-end perms offset dev inode   path".
struct MapLine
{
    unsigned long start = 0;
    unsigned long end = 0;
    unsigned long offset = 0;
    const char *path = nullptr;
    size_t pathLen = 0;
};

// Parses the line at p; returns the start of the next one.
const char *parseMapLine(const char *p, const char *end, MapLine *line)
{
    const char *eol = p;
    while (eol < end && *eol != '\n')
        ++eol;
    *line = MapLine();
    line->start = parseHex(p, eol);
    if (p < eol && *p == '-')
        ++p;
    line->end = parseHex(p, eol);
    // perms, offset, dev, inode, then the path after blanks
    for (int field = 0; field < 4 && p < eol; ++field) {
        while (p < eol && *p == ' ')
            ++p;
        if (field == 1)
            line->offset = parseHex(p, eol);
        while (p < eol && *p != ' ')
            ++p;
    }
    while (p < eol && *p == ' ')
        ++p;
    if (p < eol && *p == '/') {
        line->path = p;
        line->pathLen = size_t(eol - p);
    }
    return eol < end ? eol + 1 : eol;
}

// The file mapped at address and the address inside it, counted from where
// the file is loaded (its mapping at offset 0): what addr2line -e takes for
// position-independent programs and libraries.
bool findModule(const MapsText &maps, unsigned long address, MapLine *module, unsigned long *inModule)
{
    if (!maps.text)
        return false;
    const char *const end = maps.text + maps.len;
    MapLine line;
    bool found = false;
    for (const char *p = maps.text; p < end && !found;) {
        p = parseMapLine(p, end, &line);
        found = line.path && address >= line.start && address < line.end;
    }
    if (!found)
        return false;
    *module = line;
    unsigned long base = line.start - line.offset;
    for (const char *p = maps.text; p < end;) {
        MapLine other;
        p = parseMapLine(p, end, &other);
        if (other.path && other.offset == 0 && other.pathLen == line.pathLen
            && std::memcmp(other.path, line.path, line.pathLen) == 0) {
            base = other.start;
            break;
        }
    }
    *inModule = address - base;
    return true;
}

// Raw return addresses, each with its module when the map names one:
// "0x7f3a1c2b4d5e /usr/lib/x86_64-linux-gnu/libc.so.6+0x27d5e". No symbol
// is looked up here (that would ask the loader); addr2line does it later.
void writeBacktrace(int fd, const MapsText &maps)
{
    writeText(fd, "backtrace\n");
    void *frames[BacktraceDepth];
    const int depth = backtrace(frames, BacktraceDepth);
    for (int i = 0; i < depth; ++i) {
        const unsigned long address = reinterpret_cast<unsigned long>(frames[i]);
        char number[24];
        CrashText head{number, sizeof(number)};
        head.addHex(address);
        crashWriteAll(fd, number, head.len);
        MapLine module;
        unsigned long inModule = 0;
        if (findModule(maps, address, &module, &inModule)) {
            writeText(fd, " ");
            crashWriteAll(fd, module.path, module.pathLen);
            char offset[24];
            CrashText tail{offset, sizeof(offset)};
            tail.add("+");
            tail.addHex(inModule);
            crashWriteAll(fd, offset, tail.len);
        }
        writeText(fd, "\n");
    }
}

void writeMaps(int fd, MapsText &maps)
{
    writeText(fd, "maps\n");
    int in = maps.rest;
    if (maps.text) {
        crashWriteAll(fd, maps.text, maps.len);
    } else {
        in = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    }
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
    maps.rest = -1;
}

// In the child, before execve: the handler's mask (the crash signal
// blocked) and ignored signals would pass into the new program; handlers
// go back to the default by themselves at the exec.
void resetSignalState()
{
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP)
            ::sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The highest descriptor the process may open, from the kernel directly
// (the C library's getrlimit is not among the calls safe in a handler).
unsigned highestDescriptor()
{
    struct
    {
        unsigned long long current;
        unsigned long long maximum;
    } limit = {};
    if (::syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, nullptr, &limit) != 0 || limit.current == 0)
        return 65535;
    return unsigned(std::min<unsigned long long>(limit.current, 1u << 30) - 1);
}

// Closes every descriptor from first to last: in one call where the kernel
// has close_range, else one by one up to the limit.
void closeDescriptors(unsigned first, unsigned last)
{
    if (first > last)
        return;
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, first, last, 0u) == 0)
        return;
#endif
    last = std::min(last, highestDescriptor());
    for (unsigned fd = first; fd <= last; ++fd)
        ::close(int(fd));
}

// In the child, before execve: the program gets nothing of its host but
// the standard streams and keep (-1: none). A lock or a listening socket
// that the host did not mark close-on-exec would otherwise stay taken for
// as long as the program runs. onExec stays: it goes at the exec.
void closeHostDescriptors(int keep, int onExec)
{
    int spared[2] = {keep, onExec};
    if (spared[0] > spared[1])
        std::swap(spared[0], spared[1]);
    unsigned next = 3;
    for (int fd : spared) {
        if (fd >= int(next)) {
            closeDescriptors(next, unsigned(fd) - 1);
            next = unsigned(fd) + 1;
        }
    }
    closeDescriptors(next, ~0u);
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

    MapsText maps = readMaps();
    writeBacktrace(fd, maps);
    writeMaps(fd, maps);
    if (maps.owned)
        g_mapsTaken.clear();
    writeText(fd, "end\n");
    ::close(fd);
    return true;
}

void prepareCrashDump()
{
    // The C library opens the unwinder through the loader on the first
    // backtrace() of the process; every later one only walks the stack.
    void *frames[2];
    backtrace(frames, 2);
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

bool startCrashReporter(char *const argv[], int handOn)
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
        closeHostDescriptors(handOn, fds[1]);
        resetSignalState();
        if (handOn >= 0)
            ::fcntl(handOn, F_SETFD, 0);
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

bool enterCrash()
{
    const long self = ::syscall(SYS_gettid);
    long first = 0;
    if (g_crashingThread.compare_exchange_strong(first, self))
        return true;
    if (first == self)
        return false;
    // The first crash's handler ends the process with _exit or its signal's
    // default action; both take this thread along.
    for (;;)
        ::pause();
}

void unblockFaultSignals()
{
    sigset_t faults;
    sigemptyset(&faults);
    const int faultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
    for (int sig : faultSignals)
        sigaddset(&faults, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
}

AltSignalStack::AltSignalStack()
{
    stack_t current = {};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;
    void *p = ::mmap(nullptr, AltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return;
    stack_t ss = {};
    ss.ss_sp = p;
    ss.ss_size = AltStackSize;
    if (::sigaltstack(&ss, nullptr) != 0) {
        ::munmap(p, AltStackSize);
        return;
    }
    m_stack = p;
}

AltSignalStack::~AltSignalStack()
{
    if (!m_stack)
        return;
    stack_t ss = {};
    ss.ss_flags = SS_DISABLE;
    ::sigaltstack(&ss, nullptr);
    ::munmap(m_stack, AltStackSize);
}

} // namespace PlatformCrashDump
