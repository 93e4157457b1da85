// Loads the download library and then faults, to exercise its crash
// handling: tvd_crash_helper LIBRARY segv|abort|own|unloaded|double-free
// (double-free: inside the allocator, with a second thread allocating)
#include "ZelkAllocatorCrash.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

void ownHandler(int)
{
    static const char text[] = "own handler\n";
    (void)!write(1, text, sizeof text - 1);
    _exit(42);
}

void fault()
{
    volatile int *nowhere = nullptr;
    *nowhere = 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 3;
    const char *mode = argv[2];
    if (std::strcmp(mode, "own") == 0)
        std::signal(SIGSEGV, ownHandler);
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return 3;
    if (std::strcmp(mode, "unloaded") == 0)
        dlclose(library);
    if (std::strcmp(mode, "abort") == 0)
        std::abort();
    if (std::strcmp(mode, "double-free") == 0)
        zelkAllocatorCrashWithBusyThread();
    fault();
    return 0;
}
