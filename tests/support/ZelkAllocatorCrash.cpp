#include "ZelkAllocatorCrash.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

std::atomic<bool> g_busy{false};
void *volatile g_sink = nullptr;
void *volatile g_guard = nullptr;

} // namespace

void zelkAllocatorCrashWithBusyThread()
{
    std::thread([] {
        for (unsigned i = 0;; ++i) {
            // Larger than the block below: its memory is never handed
            // to this thread between the two frees, so the second free
            // is found on the calling thread, never here.
            void *p = std::malloc(8192 + i % 8192);
            g_sink = p;
            std::free(p);
            g_busy = true;
        }
    }).detach();
    while (!g_busy)
        std::this_thread::yield();
    // Too large for the per-thread cache and the fast bins, so the second
    // free is checked under the arena's lock: the block's neighbour, held
    // for good, says it is free. Away from the top of the heap, the block
    // stays free between the two frees.
    void *volatile block = std::malloc(4096);
    g_guard = std::malloc(4096);
    std::free(block);
    std::free(block);
    std::abort(); // not reached: the allocator aborts first
}
