#pragma once

#include <csignal>
#include <type_traits>
#include <utility>

namespace PlatformFaultGuard {

// A per-thread guard against processor faults. A SIGSEGV, SIGBUS, SIGFPE or
// SIGILL raised while a guarded call runs on this thread jumps back to the
// guard (sigsetjmp/siglongjmp), which then reports the fault as a return
// value. Destructors of the frames skipped by the jump do not run; locks the
// faulting code held stay held. C++ exceptions pass through the guard.
//
// A fault outside any guard, and SIGABRT, go to the unguarded handler (the
// crash handler) when one is set, otherwise to the system's default action.
//
// Signal dispositions belong to the process, so the dispatch behind these
// functions exists once per process however many modules compile this code
// in: the one that ZelkCommonFunc exports (zelkProcessFaultDispatch) when
// the module was linked with that library, else the module's own. A guard
// set up in one module therefore catches a fault whichever module's handler
// the signal reaches.

// Runs fn(ctx). True when it returned, false after a fault; *faultSignal
// receives the signal number (0 when none).
bool runFaultGuarded(void (*fn)(void *), void *ctx, int *faultSignal = nullptr);

template<typename F>
bool runFaultGuarded(F &&f, int *faultSignal = nullptr)
{
    auto call = [](void *p) { (*static_cast<std::remove_reference_t<F> *>(p))(); };
    return runFaultGuarded(call, const_cast<void *>(static_cast<const void *>(&f)), faultSignal);
}

// Runs inside the signal handler, on the faulting thread, for a fault that
// no guard caught. It may return; the fault then takes its default action.
using UnguardedFaultHandler = void (*)(int sig, siginfo_t *info, void *ucontext);

// Who sets the unguarded handler: a library as it loads, or the program.
enum class FaultHandlerOwner { Library = 1, Program = 2 };

// Sets the unguarded handler and installs the signal handlers. Once a
// handler is kept (keepFaultHandlers) it stays, as the system's filter does
// once it is patched: later calls change nothing and return false. The one
// exception: the program's own handler replaces one that a library kept,
// since libraries load (and install) before the program's main runs.
bool setUnguardedFaultHandler(UnguardedFaultHandler handler,
                              FaultHandlerOwner owner = FaultHandlerOwner::Program);

// Installs the signal handlers, or puts them back where something else
// replaced them (runFaultGuarded does it too), and unblocks the handled
// signals on the calling thread, which the threads it starts inherit.
void installFaultHandlers();

// Keeps the handlers for good: installs them now, and a thread of the
// process puts them back every second wherever something (a library loaded
// later) replaced them, and refreshes localUtcOffset. Once per process;
// later calls only install.
void keepFaultHandlers();

// The local time's offset from UTC in seconds, as of the last refresh (at
// keepFaultHandlers and every second after): what a handler may read, as
// it cannot ask the time-zone code itself.
long localUtcOffset();

// Gives the calling thread an alternate signal stack (idempotent), so that
// a stack overflow can still be handled. Freed when the thread ends. The
// programs' own pthread_create (PlatformThreadStart.cpp) calls it for every
// thread they start.
void ensureAlternateSignalStack();

// The process-wide dispatch, as ZelkCommonFunc exports it. Modules built
// apart compare `size` before using it.
struct FaultDispatch
{
    unsigned size;
    bool (*runGuarded)(void (*fn)(void *), void *ctx, int *faultSignal);
    bool (*setUnguarded)(UnguardedFaultHandler handler, FaultHandlerOwner owner);
    void (*install)();
    void (*keep)();
    long (*utcOffset)();
};

// This module's own dispatch (what the exporting library hands out).
const FaultDispatch *moduleFaultDispatch();

} // namespace PlatformFaultGuard
