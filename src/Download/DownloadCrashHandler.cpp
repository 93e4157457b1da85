#include "Download/DownloadCrashHandler.h"

#include "Platform/core/PlatformCrashDump.h"
#include "Platform/core/PlatformDescriptor.h"
#include "Tunnel/TvRegisterKey.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tvd {

using tunnel::TvRegisterKey;

namespace {

constexpr int Signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int SignalCount = int(sizeof(Signals) / sizeof(Signals[0]));

const char *const WorkbenchKey = "SOFTWARE\\Velmarch\\Vek";
// What the user is told when the reporter cannot take over.
char NoticeCaption[] = "提示";
char NoticeText[] = "Vek运行中遇到了错误，您需要重新启动程序！";
// How long the box has to show: a program with a user interface starting
// on a busy machine. The box program is handed the end of it and gives up
// by itself when its box is not on the screen by then (a display that
// takes the connection and never answers), so that the line alone tells
// the user and nothing is left running.
constexpr long NoticeShownMs = 10000;
// How much longer the crashed process waits for the program's report, sent
// just before the end, or for the program to go.
constexpr long NoticeReportMs = 1000;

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
    // The box program beside the library; empty without a display.
    char notice[1100];
    // The descriptor on which it reports its box shown, as text.
    char shownArg[16];
    // When the box must be on the screen, as text (notice deadline).
    char deadlineArg[24];
    // NoticeText as a line of standard error.
    char noticeLine[sizeof NoticeText + 1];
    long utcOffset;
    bool owned[SignalCount];
    sigset_t ownedSet;
    struct sigaction previous[SignalCount];
};
State g_state;
bool g_installed = false;


bool startReporter()
{
    PlatformCrashDump::CrashText arg{g_state.dumpFileArg, sizeof g_state.dumpFileArg};
    arg.add("/dumpfile:");
    arg.add(g_state.dumpPath);
    char *argv[] = {g_state.reporter, g_state.titleArg, g_state.exeNameArg, g_state.dumpFileArg, nullptr};
    return PlatformCrashDump::startCrashReporter(argv);
}

// Writes what fits now, never waiting: a pipe or terminal that nobody
// reads must not hold the crash. O_NONBLOCK goes on a description of our
// own (reopened through /proc), as the one behind fd is shared with other
// processes; where that cannot be had, only a write that poll says fits.
void writeWithoutWaiting(int fd, const char *text, size_t size)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return;
    if (S_ISREG(st.st_mode)) {
        PlatformCrashDump::crashWriteAll(fd, text, size);
        return;
    }
    char path[32];
    PlatformCrashDump::CrashText name{path, sizeof path};
    name.add("/proc/self/fd/");
    name.addDec((unsigned long)fd);
    const int own = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own >= 0) {
        (void)!::write(own, text, size);
        ::close(own);
        return;
    }
    struct pollfd ready = {fd, POLLOUT, 0};
    if (::poll(&ready, 1, 0) == 1 && ready.revents == POLLOUT)
        (void)!::write(fd, text, size);
}

long monotonicMs()
{
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Whether the box program reports by endMs (CLOCK_MONOTONIC) that its box
// is shown: it writes one byte on the pipe it is handed once the box is on
// the screen; a program that ends first (it cannot reach the display, or
// gives up at its deadline) closes the pipe without. Either way the wait
// ends as soon as it is known; no report by endMs counts as not shown.
bool noticeShown(int readEnd, long endMs)
{
    for (;;) {
        const long leftMs = endMs - monotonicMs();
        if (leftMs <= 0)
            return false;
        struct pollfd ready = {readEnd, POLLIN, 0};
        const int n = ::poll(&ready, 1, int(leftMs));
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1)
            return false;
        char byte;
        ssize_t got;
        do {
            got = ::read(readEnd, &byte, 1);
        } while (got < 0 && errno == EINTR);
        return got == 1;
    }
}

// Starts the box program and waits until it has shown its box; false when
// it is not there, will not run, or has not shown the box.
bool showNotice()
{
    if (!g_state.notice[0])
        return false;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // Off the standard streams, where the line may have to go.
    const int readEnd = PlatformDescriptor::aboveStandardStreams(fds[0]);
    const int writeEnd = PlatformDescriptor::aboveStandardStreams(fds[1]);
    PlatformCrashDump::CrashText arg{g_state.shownArg, sizeof g_state.shownArg};
    arg.addDec((unsigned long)writeEnd);
    const long deadlineMs = monotonicMs() + NoticeShownMs;
    PlatformCrashDump::CrashText deadline{g_state.deadlineArg, sizeof g_state.deadlineArg};
    deadline.addDec((unsigned long)deadlineMs);
    char *argv[] = {g_state.notice, NoticeCaption, NoticeText, g_state.shownArg, g_state.deadlineArg, nullptr};
    const bool started = PlatformCrashDump::startCrashReporter(argv, writeEnd);
    ::close(writeEnd);
    const bool shown = started && noticeShown(readEnd, deadlineMs + NoticeReportMs);
    ::close(readEnd);
    return shown;
}

// The box when there is a display to show it on, else, or when the box
// does not show, a line on standard error, where a program started from a
// terminal shows it.
void tellTheUser()
{
    if (showNotice())
        return;
    // A reader that is gone must not end the process by SIGPIPE before the
    // handler's own exit: the signal is blocked for the write, and one the
    // write raised is taken back before the mask is restored.
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    writeWithoutWaiting(2, g_state.noticeLine, sizeof g_state.noticeLine - 1);
    const struct timespec now = {0, 0};
    (void)::sigtimedwait(&pipeSignal, nullptr, &now);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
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

bool isEmpty(const char *text)
{
    return !text || !text[0];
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

    // The box program lies beside this library, as installed.
    Dl_info self = {};
    const bool haveDisplay = !isEmpty(std::getenv("DISPLAY")) || !isEmpty(std::getenv("WAYLAND_DISPLAY"));
    if (haveDisplay && ::dladdr(reinterpret_cast<void *>(&installDownloadCrashHandler), &self) && self.dli_fname) {
        char resolved[PATH_MAX];
        const std::string library = ::realpath(self.dli_fname, resolved) ? resolved : "";
        const size_t end = library.find_last_of('/');
        if (end != std::string::npos)
            copyInto(g_state.notice, sizeof g_state.notice, library.substr(0, end) + "/TvCrashNotice");
    }

    copyInto(g_state.noticeLine, sizeof g_state.noticeLine, std::string(NoticeText) + "\n");

    char hostName[256] = {};
    if (::gethostname(hostName, sizeof hostName - 1) == 0 && hostName[0])
        copyInto(g_state.host, sizeof g_state.host, fileNamePart(hostName, 64));

    char exe[1024] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    copyInto(g_state.titleArg, sizeof g_state.titleArg, "/title:Vek");
    copyInto(g_state.exeNameArg, sizeof g_state.exeNameArg, std::string("/exename:") + (n > 0 ? exe : ""));

    PlatformCrashDump::prepareCrashDump();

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
    // A host may have been started with them blocked; a fault arriving
    // blocked skips the handler. The library's own threads unblock them as
    // they start, whichever host thread starts them.
    sigemptyset(&g_state.ownedSet);
    for (int i = 0; i < SignalCount; ++i) {
        if (g_state.owned[i])
            sigaddset(&g_state.ownedSet, Signals[i]);
    }
    g_installed = true;
    ::pthread_sigmask(SIG_UNBLOCK, &g_state.ownedSet, nullptr);
}

void unblockCrashSignals()
{
    // The faults whoever handles them; SIGABRT too where ours does.
    PlatformCrashDump::unblockFaultSignals();
    if (g_installed)
        ::pthread_sigmask(SIG_UNBLOCK, &g_state.ownedSet, nullptr);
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
    sigemptyset(&g_state.ownedSet);
}

void purecallHandler()
{
    throw std::invalid_argument("");
}

int downloadCrashFilter(int sig, siginfo_t *info, void *ucontext)
{
    // A fault inside the handler writes nothing; a second crashing thread
    // waits in enterCrash until the first one ends the process.
    if (!PlatformCrashDump::enterCrash() || !g_state.dumpFolder[0] || !g_state.host[0])
        return 0;
    PlatformCrashDump::CrashText path{g_state.dumpPath, sizeof g_state.dumpPath};
    path.add(g_state.dumpFolder);
    path.add("/CN_");
    path.add(g_state.host);
    path.add("_Vek_");
    path.add(g_state.version);
    path.add("_");
    PlatformCrashDump::crashAddLocalTime(path, g_state.utcOffset);
    path.add(".dmp");
    if (!writeMiniDump(g_state.dumpPath, sig, info, ucontext))
        return 0;
    if (!startReporter())
        tellTheUser();
    return 1;
}

bool writeMiniDump(const char *path, int sig, const siginfo_t *info, const void *ucontext)
{
    return PlatformCrashDump::writeCrashDump(path, sig, info, ucontext, g_state.version, g_state.utcOffset);
}

} // namespace tvd
