// Linked into the programs only (never into a library, which would make
// every program that loads it take this over): every thread started through
// pthread_create, by our code, Qt or any library, gets an alternate signal
// stack before its start routine runs, so that a stack overflow on it still
// reaches the crash handler. The stack goes when the thread ends.
#include "Platform/core/PlatformFaultGuard.h"

#include <atomic>
#include <cerrno>
#include <new>

#include <dlfcn.h>
#include <pthread.h>

namespace {

using CreateFunction = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

struct StartCall
{
    void *(*routine)(void *);
    void *arg;
};

void *startWithAlternateStack(void *p)
{
    const StartCall call = *static_cast<StartCall *>(p);
    delete static_cast<StartCall *>(p);
    PlatformFaultGuard::ensureAlternateSignalStack();
    return call.routine(call.arg);
}

CreateFunction nextCreate()
{
    // Looked up at the first call: a library's constructor may start a
    // thread before this program's own initialisers run.
    static std::atomic<CreateFunction> next{nullptr};
    CreateFunction f = next.load(std::memory_order_acquire);
    if (!f) {
        f = reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "pthread_create"));
        next.store(f, std::memory_order_release);
    }
    return f;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t *thread, const pthread_attr_t *attr,
                                                                    void *(*routine)(void *), void *arg)
{
    const CreateFunction create = nextCreate();
    if (!create)
        return EAGAIN;
    auto *call = new (std::nothrow) StartCall{routine, arg};
    if (!call)
        return create(thread, attr, routine, arg);
    const int result = create(thread, attr, startWithAlternateStack, call);
    if (result != 0)
        delete call;
    return result;
}
