// Loads the download library and then faults, to exercise its crash
// handling: tvd_crash_helper LIBRARY MODE, MODE one of
//   segv, abort, own, unloaded
//   double-free          inside the allocator, with a second thread allocating
//   loader-held          a null write while another thread sits in a
//                        library's constructor (holding the loader's lock)
//   double-free-loading  the double free while another thread keeps loading
//                        and unloading a library
//   two-faults, second-fault-during-first, second-fault-later  see ZelkThreadFaults.h
// The last two ignore SIGPIPE first, as network code does.
#include "ZelkAllocatorCrash.h"
#include "ZelkLoaderBusy.h"
#include "ZelkThreadFaults.h"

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
    zelkPlayThreadScene(mode);
    if (std::strcmp(mode, "abort") == 0)
        std::abort();
    if (std::strcmp(mode, "double-free") == 0)
        zelkAllocatorCrashWithBusyThread();
    if (std::strcmp(mode, "loader-held") == 0) {
        zelkIgnoreSigpipe();
        zelkHoldLoaderInConstructor();
    }
    if (std::strcmp(mode, "double-free-loading") == 0) {
        zelkIgnoreSigpipe();
        zelkKeepLoading();
        zelkAllocatorCrashWithBusyThread();
    }
    fault();
    return 0;
}
