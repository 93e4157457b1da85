#pragma once

#include <QByteArray>
#include <QString>

#include <csignal>

// Crash handling of the programs and libraries. A fault that no worker
// guard catches (SIGSEGV, SIGBUS, SIGFPE, SIGILL, and SIGABRT from
// std::terminate) writes a dump of our own small format into the per-user
// dump folder ($XDG_DATA_HOME/Velmarch/Zelk/Dump, mode 0700; file mode 0600)
// and starts the crash reporter "VekCrash" beside the executable with the
// switches /title:, /exename: and /dumpfile:. Everything the handler needs
// is prepared at installation; the handler itself only makes
// async-signal-safe calls and allocates nothing. A dump holds the signal,
// the fault address, the registers, a backtrace and the memory map, never
// memory contents; its time is the local time with the zone offset of the
// moment of the crash (kept current by the keeping thread).
//
// Every deliverable installs it as it is loaded: ZelkCommonFunc and the
// plug-in from a load-time initializer (installAtLoad), the programs with
//
//     int main(int argc, char *argv[])
//     {
//         ZelkCrashHandler::install();   // first, before QApplication
//         ...
//
// The handler is kept for the process (keepUnhandledExceptionFilter): the
// first library's stays until the program installs its own, and later
// libraries change nothing. All prepare the same dump and reporter paths.
namespace ZelkCrashHandler {

// The program's call: prepares the paths, sets the handler (replacing one
// a library set) and keeps it.
void install();
// A library's call at load: the same, unless a handler is kept already.
void installAtLoad();
bool isInstalled();

// The text cut to 32 characters, every character other than [A-Za-z0-9._-]
// turned into "_", so it cannot change where a dump goes.
QByteArray fileNamePart(const QString &text);

// Creates the per-user dump folder (mode 0700) and gives its path, empty
// when it cannot be made or is not ours. Callable before main.
QString prepareUserDumpFolder();

// Folder of the dumps and path of the reporter that install() prepared;
// the reporter path is empty when none beside the executable may be run.
QString dumpFolder();
QString reporterPath();

} // namespace ZelkCrashHandler

// The handler proper, on the faulting thread: 1 when the dump was written
// (and the reporter started), 0 when the default action must follow. A
// fault while it runs gives 0 at once; a crash on another thread meanwhile
// waits inside it until the first one has ended the process.
int crashExceptionFilter(int sig, siginfo_t *info, void *ucontext);

// Writes the dump file; false when it cannot be created.
bool writeMiniDump(const char *path, int sig, const siginfo_t *info, const void *ucontext);

// Throws std::invalid_argument with an empty message. The programs' C++
// runtime calls it for a pure virtual call (ZelkPureCall.cpp), so that the
// call unwinds like any exception: a worker's guard turns it into the
// thread's crash record, and uncaught it ends in std::terminate, whose
// SIGABRT the handler takes like a fault.
[[noreturn]] void purecallHandler();

// The registry value Version of the program's root key (empty when missing).
QString crashHandlerVersion();

// Keeps the handler for good: from now on a thread of the process puts it
// back within a second wherever a library loaded later replaced it for
// SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT (no code is patched), and
// refreshes the zone offset of the dump time. Once per process.
void keepUnhandledExceptionFilter();
