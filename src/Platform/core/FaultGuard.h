#pragma once

#include <csignal>
#include <type_traits>
#include <utility>

namespace zelk::platform {

// A per-thread guard against processor faults. A SIGSEGV, SIGBUS, SIGFPE or
// SIGILL raised while a guarded call runs on this thread jumps back to the
// guard (sigsetjmp/siglongjmp), which then reports the fault as a return
// value. Destructors of the frames skipped by the jump do not run; locks the
// faulting code held stay held. C++ exceptions pass through the guard.
//
// A fault outside any guard goes to the unguarded handler (the crash
// handler) when one is set, otherwise to the system's default action.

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
void setUnguardedFaultHandler(UnguardedFaultHandler handler);

// Installs the signal handlers, or puts them back where something else
// replaced them (runFaultGuarded does it too).
void installFaultHandlers();

// Gives the calling thread an alternate signal stack (idempotent), so that
// a stack overflow can still be handled. Freed when the thread ends.
void ensureAlternateSignalStack();

} // namespace zelk::platform
