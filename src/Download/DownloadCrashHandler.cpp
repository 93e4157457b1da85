#include "DownloadCrashHandler.h"

#include "TvRegisterKey.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

extern char **environ;

namespace tvd {

namespace {

constexpr int Signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int SignalCount = int(sizeof(Signals) / sizeof(Signals[0]));
constexpr size_t AltStackSize = 64 * 1024;
constexpr int BacktraceDepth = 64;

const char *const WorkbenchKey = "SOFTWARE\\Velmarch\\Vek";

// Everything the handler needs, prepared at installation.
struct State
{
    char dumpFolder[1024];
    char reporter[1024];
    char version[40];
    char host[72];
    char titleArg[16];
    char exeNameArg[1100];
    char dumpFileArg[1200];
    char dumpPath[1200];
    long utcOffset;
    bool owned[SignalCount];
    struct sigaction previous[SignalCount];
    volatile sig_atomic_t busy;
};
State g_state;
bool g_installed = false;

struct Out
{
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

void writeLine(int fd, const char *name, unsigned long value, bool hex)
{
    char line[96];
    Out out{line, sizeof line};
    out.add(name);
    out.add(" ");
    if (hex)
        out.addHex(value);
    else
        out.addDec(value);
    out.add("\n");
    writeAll(fd, line, out.len);
}

// Civil date from days since 1970-01-01.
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

// "%Y-%m-%d %H-%M-%S" in local time, with the zone offset of installation.
void addLocalTime(Out &out)
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    long t = long(ts.tv_sec) + g_state.utcOffset;
    long days = t / 86400;
    long secs = t % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    int y;
    unsigned m, d;
    civilFromDays(days, &y, &m, &d);
    out.addDec(unsigned(y), 4);
    out.add("-");
    out.addDec(m, 2);
    out.add("-");
    out.addDec(d, 2);
    out.add(" ");
    out.addDec(unsigned(secs / 3600), 2);
    out.add("-");
    out.addDec(unsigned(secs / 60 % 60), 2);
    out.add("-");
    out.addDec(unsigned(secs % 60), 2);
}

void writeRegisters(int fd, const void *ucontext)
{
    writeAll(fd, "registers\n", 10);
#if defined(__x86_64__)
    if (!ucontext)
        return;
    static const char *const names[] = {"r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "rdi", "rsi", "rbp",
                                        "rbx", "rdx", "rax", "rcx", "rsp", "rip"};
    const ucontext_t *uc = static_cast<const ucontext_t *>(ucontext);
    for (int i = 0; i < 17; ++i)
        writeLine(fd, names[i], (unsigned long)uc->uc_mcontext.gregs[i], true);
#else
    (void)ucontext;
#endif
}

void copyMaps(int fd)
{
    writeAll(fd, "maps\n", 5);
    const int in = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        writeAll(fd, buf, size_t(n));
    }
    ::close(in);
}

// Only a program of this user (or root) that nobody else may change.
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

bool startReporter()
{
    if (!reporterUsable(g_state.reporter))
        return false;
    Out arg{g_state.dumpFileArg, sizeof g_state.dumpFileArg};
    arg.add("/dumpfile:");
    arg.add(g_state.dumpPath);
    char *argv[] = {g_state.reporter, g_state.titleArg, g_state.exeNameArg, g_state.dumpFileArg, nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execve(g_state.reporter, argv, environ);
        _exit(127);
    }
    return pid > 0;
}

void onFault(int sig, siginfo_t *info, void *ucontext)
{
    if (downloadCrashFilter(sig, info, ucontext) == 1)
        _exit(128 + sig);
    // No dump: the default action (core, exit status of the signal).
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

void copyInto(char *dst, size_t size, const std::string &src)
{
    const size_t n = std::min(size - 1, src.size());
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// Only characters that cannot change where the dump goes.
std::string fileNamePart(const std::string &text, size_t max)
{
    std::string out;
    for (char c : text.substr(0, max)) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.'
                        || c == '-' || c == '_';
        out += ok ? c : '_';
    }
    return out;
}

std::string dataHome()
{
    const char *xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char *home = std::getenv("HOME");
    return home && home[0] == '/' ? std::string(home) + "/.local/share" : std::string();
}

} // namespace

CrashAltStack::CrashAltStack()
{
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

CrashAltStack::~CrashAltStack()
{
    if (!m_stack)
        return;
    stack_t ss = {};
    ss.ss_flags = SS_DISABLE;
    ::sigaltstack(&ss, nullptr);
    ::munmap(m_stack, AltStackSize);
}

void installDownloadCrashHandler()
{
    if (g_installed)
        return;
    std::memset(&g_state, 0, sizeof g_state);

    std::string startPath;
    std::string version;
    TvRegisterKey key;
    if (key.open("HKEY_CURRENT_USER", WorkbenchKey, TvRegisterKey::Read) == 0) {
        key.readString("StartPath", &startPath, 511);
        key.readString("Version", &version, 511);
    }
    version = fileNamePart(version, 32);
    if (version.empty())
        version = "0";
    copyInto(g_state.version, sizeof g_state.version, version);

    // The folder is not created: without it there is no dump. It must be
    // this user's and closed to others.
    const std::string home = dataHome();
    const std::string folder = home.empty() ? std::string() : home + "/Velmarch/Vek/Dump";
    struct stat st;
    if (!folder.empty() && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && !(st.st_mode & (S_IWGRP | S_IWOTH)))
        copyInto(g_state.dumpFolder, sizeof g_state.dumpFolder, folder);

    // Windows paths in the store: "\" separates; the reporter is the
    // program "VekCrash" beside the start program.
    std::replace(startPath.begin(), startPath.end(), '\\', '/');
    const size_t slash = startPath.find_last_of('/');
    if (slash != std::string::npos && startPath[0] == '/')
        copyInto(g_state.reporter, sizeof g_state.reporter, startPath.substr(0, slash) + "/VekCrash");

    char hostName[256] = {};
    if (::gethostname(hostName, sizeof hostName - 1) == 0 && hostName[0])
        copyInto(g_state.host, sizeof g_state.host, fileNamePart(hostName, 64));

    char exe[1024] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    copyInto(g_state.titleArg, sizeof g_state.titleArg, "/title:Vek");
    copyInto(g_state.exeNameArg, sizeof g_state.exeNameArg, std::string("/exename:") + (n > 0 ? exe : ""));

    // The first backtrace loads what it needs; later ones only walk.
    void *frames[4];
    ::backtrace(frames, 4);

    const time_t now = std::time(nullptr);
    struct tm local;
    ::localtime_r(&now, &local);
    g_state.utcOffset = local.tm_gmtoff;

    struct sigaction sa = {};
    sa.sa_sigaction = onFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < SignalCount; ++i) {
        struct sigaction current;
        if (::sigaction(Signals[i], nullptr, &current) != 0)
            continue;
        const bool isDefault = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL;
        if (!isDefault)
            continue; // the host's own handling stays in force
        if (::sigaction(Signals[i], &sa, &g_state.previous[i]) == 0)
            g_state.owned[i] = true;
    }
    g_installed = true;
}

void uninstallDownloadCrashHandler()
{
    if (!g_installed)
        return;
    for (int i = 0; i < SignalCount; ++i) {
        if (!g_state.owned[i])
            continue;
        struct sigaction current;
        // Put back only where ours is still the handler: no handler of an
        // unloaded library may stay behind, nor may a later one be undone.
        if (::sigaction(Signals[i], nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO)
            && current.sa_sigaction == onFault)
            ::sigaction(Signals[i], &g_state.previous[i], nullptr);
        g_state.owned[i] = false;
    }
    g_installed = false;
}

int downloadCrashFilter(int sig, siginfo_t *info, void *ucontext)
{
    // A fault inside the handler, or on a second thread, writes nothing.
    if (g_state.busy)
        return 0;
    g_state.busy = 1;
    if (!g_state.dumpFolder[0] || !g_state.host[0])
        return 0;
    Out path{g_state.dumpPath, sizeof g_state.dumpPath};
    path.add(g_state.dumpFolder);
    path.add("/CN_");
    path.add(g_state.host);
    path.add("_Vek_");
    path.add(g_state.version);
    path.add("_");
    addLocalTime(path);
    path.add(".dmp");
    if (!writeMiniDump(g_state.dumpPath, sig, info, ucontext))
        return 0;
    if (!startReporter()) {
        static const char text[] = "Vek运行中遇到了错误，您需要重新启动程序！\n";
        writeAll(2, text, sizeof text - 1);
    }
    return 1;
}

bool writeMiniDump(const char *path, int sig, const siginfo_t *info, const void *ucontext)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
    writeAll(fd, "ZELKDUMP 1\n", 11);
    writeLine(fd, "signal", (unsigned long)sig, false);
    writeLine(fd, "code", info ? (unsigned long)(unsigned)info->si_code : 0, false);
    writeLine(fd, "address", info ? (unsigned long)info->si_addr : 0, true);
    writeLine(fd, "pid", (unsigned long)::getpid(), false);
    writeLine(fd, "tid", (unsigned long)::syscall(SYS_gettid), false);
    char line[128];
    Out when{line, sizeof line};
    when.add("time ");
    addLocalTime(when);
    when.add("\nversion ");
    when.add(g_state.version);
    when.add("\n");
    writeAll(fd, line, when.len);
    writeRegisters(fd, ucontext);
    writeAll(fd, "backtrace\n", 10);
    void *frames[BacktraceDepth];
    const int depth = ::backtrace(frames, BacktraceDepth);
    ::backtrace_symbols_fd(frames, depth, fd);
    copyMaps(fd);
    writeAll(fd, "end\n", 4);
    ::close(fd);
    return true;
}

} // namespace tvd
