#pragma once

#include <csignal>

// Crash handling of the download library, for hosts that have none of
// their own. At load it takes SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT
// wherever the host left the default action (a host that installed its own
// handler first keeps it; nothing is patched). A fault then writes a dump
// of our own small format (signal, address, registers, backtrace, memory
// map; mode 0600) into the workbench's per-user "Dump" folder,
// $XDG_DATA_HOME/Velmarch/Vek/Dump, named "CN_" + host name + "_Vek_" +
// version + "_" + local time + ".dmp", and starts the workbench's crash
// reporter beside its start program (HKCU SOFTWARE\Velmarch\Vek
// "StartPath"). When the reporter cannot be started, the user is told so:
// in a box shown by the program TvCrashNotice beside the library when the
// process has a display (the crash waits, within a bound, until the
// program reports the box shown; the program holds none of the host's
// descriptors and gives up by itself at the bound's end), else, or when
// the box does not show, in
// a line on standard error, which never waits for a reader and, with no
// reader left, does not end the process by SIGPIPE. Everything is prepared
// at installation, which also unblocks the signals taken on the installing
// thread, as every thread the library starts does (unblockCrashSignals);
// the handler makes async-signal-safe calls only. A missing folder means
// no dump, and the default action follows. At unload the previous actions
// come back where ours is still in place.
//
// A pure virtual call in the library's code throws (purecallHandler), so
// that it unwinds to the export that made it, which gives its empty
// result. The library's own __cxa_pure_virtual
// (exports/TvDownloadPureCall.cpp) is hidden: the link binds the library's
// vtables to it, and the host's pure virtual calls stay with the host's
// C++ runtime. It goes with the library at unload; there is nothing to put
// back.
namespace tvd {

void installDownloadCrashHandler();
void uninstallDownloadCrashHandler();

// Throws std::invalid_argument with an empty message.
[[noreturn]] void purecallHandler();

// First thing on every thread the library starts: unblocks the signals the
// handler took, which a host thread that existed before the library loaded
// hands on blocked to the threads it starts, and the processor faults
// whoever handles them (PlatformCrashDump::unblockFaultSignals).
void unblockCrashSignals();

// On the faulting thread: 1 when the dump was written, else 0. A crash on
// another thread meanwhile waits inside it until the first one has ended
// the process.
int downloadCrashFilter(int sig, siginfo_t *info, void *ucontext);
bool writeMiniDump(const char *path, int sig, const siginfo_t *info, const void *ucontext);

} // namespace tvd
