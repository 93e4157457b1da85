#include "ZelkAllocatorCrash.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

std::atomic<bool> g_busy{false};
void *volatile g_sink = nullptr;

} // namespace

void zelkAllocatorCrashWithBusyThread()
{
    std::thread([] {
        for (unsigned i = 0;; ++i) {
            void *p = std::malloc(16 + i % 8192);
            g_sink = p;
            std::free(p);
            g_busy = true;
        }
    }).detach();
    while (!g_busy)
        std::this_thread::yield();
    // Too large for the per-thread cache and the fast bins, so the second
    // free is checked under the arena's lock, whichever check finds it (the
    // block became the top of the heap, or its neighbour says it is free).
    void *volatile block = std::malloc(4096);
    std::free(block);
    std::free(block);
    std::abort(); // not reached: the allocator aborts first
}
