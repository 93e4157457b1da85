#include "Platform/core/FaultGuard.h"

#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <mutex>

#include <signal.h>

namespace zelk::platform {

namespace {

constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t AltStackSize = 64 * 1024;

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

void faultHandler(int sig, siginfo_t *info, void *ucontext)
{
    if (GuardFrame *frame = t_guard) {
        frame->signal = sig;
        siglongjmp(frame->jump, 1);
    }
    if (UnguardedFaultHandler h = g_unguarded.load())
        h(sig, info, ucontext);
    // Default action: the signal stays blocked until the handler returns,
    // then the raised copy (or the repeated fault) ends the process.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

class AltStack
{
public:
    AltStack()
    {
        stack_t current = {};
        if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
            return; // the thread has one already
        m_memory = std::malloc(AltStackSize);
        if (!m_memory)
            return;
        stack_t st = {};
        st.ss_sp = m_memory;
        st.ss_size = AltStackSize;
        if (sigaltstack(&st, nullptr) != 0) {
            std::free(m_memory);
            m_memory = nullptr;
        }
    }
    ~AltStack()
    {
        if (!m_memory)
            return;
        stack_t st = {};
        st.ss_flags = SS_DISABLE;
        sigaltstack(&st, nullptr);
        std::free(m_memory);
    }
    AltStack(const AltStack &) = delete;
    AltStack &operator=(const AltStack &) = delete;

private:
    void *m_memory = nullptr;
};

// Restores the previous frame also when an exception leaves the guarded call.
struct FrameScope
{
    explicit FrameScope(GuardFrame *f) : frame(f) { frame->previous = t_guard; t_guard = frame; }
    ~FrameScope() { t_guard = frame->previous; }
    GuardFrame *frame;
};

} // namespace

void installFaultHandlers()
{
    static std::mutex lock;
    std::lock_guard<std::mutex> locker(lock);
    for (int sig : FaultSignals) {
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

void setUnguardedFaultHandler(UnguardedFaultHandler handler)
{
    g_unguarded.store(handler);
    installFaultHandlers();
}

void ensureAlternateSignalStack()
{
    thread_local AltStack altStack;
    (void)altStack;
}

bool runFaultGuarded(void (*fn)(void *), void *ctx, int *faultSignal)
{
    installFaultHandlers();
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

} // namespace zelk::platform
