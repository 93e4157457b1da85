#include "Platform/core/PlatformFaultGuard.h"

#include "Platform/core/PlatformCrashDump.h"

#include <atomic>
#include <chrono>
#include <csetjmp>
#include <ctime>
#include <mutex>
#include <thread>

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

// Exported by ZelkCommonFunc (the process-wide dispatch). A weak reference,
// so that a module linked without that library runs on its own dispatch;
// a module that links it without using it (the linker drops the library
// from its needs) finds it by name among the libraries already loaded.
extern "C" const PlatformFaultGuard::FaultDispatch *zelkProcessFaultDispatch() __attribute__((weak));

namespace PlatformFaultGuard {

namespace {

const int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// The signals the handler takes: the faults, and the abort of std::terminate.
const int HandledSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr auto KeepInterval = std::chrono::seconds(1);

struct GuardFrame
{
    sigjmp_buf jump;
    volatile sig_atomic_t signal = 0;
    GuardFrame *previous = nullptr;
};

// initial-exec: the handler must read it without the lazy TLS allocation
// that a dynamic model may do on first access.
__attribute__((tls_model("initial-exec"))) thread_local GuardFrame *t_guard = nullptr;

std::atomic<UnguardedFaultHandler> g_unguarded{nullptr};
std::atomic<bool> g_kept{false};
std::atomic<int> g_owner{0};
// Set once a fault takes its default action: nothing puts the handler back
// while the process ends.
std::atomic<bool> g_dying{false};
std::atomic<long> g_utcOffset{0};
std::mutex g_installLock;

bool isFault(int sig)
{
    for (int s : FaultSignals) {
        if (s == sig)
            return true;
    }
    return false;
}

void faultHandler(int sig, siginfo_t *info, void *ucontext)
{
    if (GuardFrame *frame = t_guard; frame && isFault(sig)) {
        frame->signal = sig;
        siglongjmp(frame->jump, 1);
    }
    if (UnguardedFaultHandler h = g_unguarded.load())
        h(sig, info, ucontext);
    // Default action, without a handler or when it passes the fault on (a
    // second crashing thread waits inside the handler instead): the signal
    // stays blocked until this handler returns, then the raised copy (or
    // the repeated fault) ends the process.
    g_dying = true;
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

// Restores the previous frame also when an exception leaves the guarded call.
struct FrameScope
{
    explicit FrameScope(GuardFrame *f) : frame(f) { frame->previous = t_guard; t_guard = frame; }
    ~FrameScope() { t_guard = frame->previous; }
    GuardFrame *frame;
};

void localInstall()
{
    std::lock_guard<std::mutex> locker(g_installLock);
    if (g_dying)
        return;
    // A parent may have started us with them blocked; a fault arriving
    // blocked skips the handler. Threads started later inherit the mask.
    sigset_t handled;
    sigemptyset(&handled);
    for (int sig : HandledSignals)
        sigaddset(&handled, sig);
    pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
    for (int sig : HandledSignals) {
        struct sigaction current = {};
        if (sigaction(sig, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO)
            && current.sa_sigaction == faultHandler)
            continue;
        struct sigaction sa = {};
        sa.sa_sigaction = faultHandler;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

bool localSetUnguarded(UnguardedFaultHandler handler, FaultHandlerOwner owner)
{
    {
        std::lock_guard<std::mutex> locker(g_installLock);
        if (g_kept && g_owner >= int(owner))
            return false;
        g_unguarded.store(handler);
        g_owner = int(owner);
    }
    localInstall();
    return true;
}

void refreshUtcOffset()
{
    // tzset reads TZ again; localtime_r alone would keep the first zone.
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    if (localtime_r(&now, &local))
        g_utcOffset = local.tm_gmtoff;
}

void localKeep()
{
    refreshUtcOffset();
    localInstall();
    if (g_kept.exchange(true))
        return;
    // The thread runs this module's code for the rest of the process: the
    // module stays loaded.
    Dl_info self = {};
    if (dladdr(reinterpret_cast<void *>(&faultHandler), &self) && self.dli_fname)
        dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    std::thread([] {
        pthread_setname_np(pthread_self(), "ZelkFaultKeep");
        for (;;) {
            std::this_thread::sleep_for(KeepInterval);
            refreshUtcOffset();
            localInstall();
        }
    }).detach();
}

long localUtcOffsetValue()
{
    return g_utcOffset.load();
}

bool localRunGuarded(void (*fn)(void *), void *ctx, int *faultSignal)
{
    localInstall();
    ensureAlternateSignalStack();
    GuardFrame frame;
    if (sigsetjmp(frame.jump, 1) != 0) {
        // Back from the handler: the frame is no longer current.
        t_guard = frame.previous;
        if (faultSignal)
            *faultSignal = frame.signal;
        return false;
    }
    {
        FrameScope scope(&frame);
        fn(ctx);
    }
    if (faultSignal)
        *faultSignal = 0;
    return true;
}

const FaultDispatch ModuleDispatch = {sizeof(FaultDispatch), localRunGuarded, localSetUnguarded,
                                       localInstall,          localKeep,       localUtcOffsetValue};

const FaultDispatch &dispatch()
{
    static const FaultDispatch *const d = [] {
        using Exported = const FaultDispatch *(*)();
        Exported exported = zelkProcessFaultDispatch;
        if (!exported)
            exported = reinterpret_cast<Exported>(dlsym(RTLD_DEFAULT, "zelkProcessFaultDispatch"));
        const FaultDispatch *process = exported ? exported() : nullptr;
        return process && process->size >= sizeof(FaultDispatch) ? process : &ModuleDispatch;
    }();
    return *d;
}

} // namespace

const FaultDispatch *moduleFaultDispatch()
{
    return &ModuleDispatch;
}

void installFaultHandlers()
{
    dispatch().install();
}

bool setUnguardedFaultHandler(UnguardedFaultHandler handler, FaultHandlerOwner owner)
{
    return dispatch().setUnguarded(handler, owner);
}

void keepFaultHandlers()
{
    dispatch().keep();
}

long localUtcOffset()
{
    return dispatch().utcOffset();
}

void ensureAlternateSignalStack()
{
    thread_local PlatformCrashDump::AltSignalStack altStack;
    (void)altStack;
}

bool runFaultGuarded(void (*fn)(void *), void *ctx, int *faultSignal)
{
    return dispatch().runGuarded(fn, ctx, faultSignal);
}

} // namespace PlatformFaultGuard
