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
    // free is checked under the arena's lock; the block after it keeps the
    // first free from merging it into the top of the heap.
    void *volatile block = std::malloc(4096);
    void *volatile after = std::malloc(64);
    std::free(block);
    std::free(block);
    (void)after;
    std::abort(); // not reached: the allocator aborts first
}
