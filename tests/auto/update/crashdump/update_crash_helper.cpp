/*
 * Installs the crash handler during static initialisation, reports the outcome on standard output,
 * then faults in the way its first argument names, falling back to a plain null write when no
 * scene has ended the process.
 */
#include "Update/ZelkUpdateCrashHandler.h" // first: see installUpdaterCrashHandler
#include "ZelkAllocatorCrash.h"
#include "ZelkLoaderBusy.h"
#include "ZelkPureVirtualCall.h"
#include "ZelkThreadFaults.h"

#include <csignal>
#include <cstdio>
#include <cstring>

static const bool s_installed = installUpdaterCrashHandler();

int main(int argc, char **argv)
{
    std::printf("%s\n", s_installed ? "installed" : "no folder");
    // A process that dies from a signal does not flush stdio, so the line must leave the buffer
    // before the fault.
    std::fflush(stdout);
    if (argc > 1)
        zelkPlayThreadScene(argv[1]);
    if (argc > 1 && !std::strcmp(argv[1], "abort"))
        std::raise(SIGABRT);
    if (argc > 1 && !std::strcmp(argv[1], "pure-call"))
        zelkPureVirtualCall();
    if (argc > 1 && !std::strcmp(argv[1], "double-free"))
        zelkAllocatorCrashWithBusyThread();
    // Another thread holds the loader's lock in a library's constructor.
    if (argc > 1 && !std::strcmp(argv[1], "loader-held"))
        zelkHoldLoaderInConstructor();
    // Another thread keeps loading and unloading a library.
    if (argc > 1 && !std::strcmp(argv[1], "double-free-loading")) {
        zelkKeepLoading();
        zelkAllocatorCrashWithBusyThread();
    }
    volatile int *p = nullptr;
    *p = 1;
    return 0;
}
