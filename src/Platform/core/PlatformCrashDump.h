#pragma once

#include <csignal>
#include <cstddef>

// The crash dump of our own small format and what writes it, shared by the
// crash handlers of the programs and of the download library. Everything
// here is async-signal-safe: fixed buffers, plain system calls.
namespace PlatformCrashDump {

// Text built into a fixed buffer (always terminated, cut when full).
struct CrashText
{
    char *buf;
    size_t size;
    size_t len = 0;
    void add(const char *s);
    void addDec(unsigned long v, int width = 0);
    void addHex(unsigned long v);
};

void crashWriteAll(int fd, const char *p, size_t n);

// Now as "%Y-%m-%d %H-%M-%S" in local time; utcOffset is the zone's offset
// in seconds, computed outside the handler.
void crashAddLocalTime(CrashText &out, long utcOffset);

// "ZELKDUMP 1", signal, code, address, pid, tid, time, version, registers,
// backtrace and memory map, never memory contents; the file is created
// 0600 and never through a link. False when it cannot be created. The
// backtrace holds raw return addresses, each followed by the file it lies
// in and the address inside that file ("0x7f..1234 /usr/lib/libfoo.so+0x1234")
// when the map names one; symbols are left to addr2line, since looking
// them up would ask the loader, whose lock another thread may hold.
// Call prepareCrashDump() once at installation.
bool writeCrashDump(const char *path, int sig, const siginfo_t *info, const void *ucontext, const char *version,
                    long utcOffset);

// Does at installation what would otherwise load code in the handler
// (the unwinder behind backtrace()).
void prepareCrashDump();

// A regular executable of this user or root that nobody else may change.
bool crashReporterUsable(const char *path);
// Starts argv[0] with argv when usable (_Fork and execve, safe in a signal
// handler whatever lock the crashing thread holds); false when it is not,
// or when its exec fails. Waits for the exec only, not for the program.
// The program starts with no signal blocked and every signal at its
// default action, whatever the handler had, and holds no descriptor of
// the host but the standard streams and handOn: when not negative, a
// close-on-exec descriptor the program gets under the same number.
bool startCrashReporter(char *const argv[], int handOn = -1);

// Whether the calling thread is the one to handle this crash: true for the
// first crash of the process, false when that same thread faults again (a
// fault inside the handler, which then takes the default action). Any other
// thread that crashes meanwhile never returns: it waits until the first
// crash's handler ends the process, so that one dump is written whole and
// the reporter starts once.
bool enterCrash();

// Unblocks SIGSEGV, SIGBUS, SIGFPE and SIGILL on the calling thread: the
// first thing on every thread that code shared with any host starts. A
// thread inherits the mask of the thread that starts it, and a fault
// arriving blocked skips every handler and ends the process with no dump.
// A blocked synchronous fault ends the process anyway, so unblocking them
// changes nothing but letting whichever handler the process has run.
void unblockFaultSignals();

// An alternate signal stack for the calling thread while the object lives,
// so that a stack overflow still reaches the handler. Nothing is done when
// the thread has one already.
class AltSignalStack
{
public:
    AltSignalStack();
    ~AltSignalStack();
    AltSignalStack(const AltSignalStack &) = delete;
    AltSignalStack &operator=(const AltSignalStack &) = delete;

private:
    void *m_stack = nullptr;
};

} // namespace PlatformCrashDump
