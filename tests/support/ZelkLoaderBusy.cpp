/*
 * Keeps the dynamic loader busy on a detached thread, either stuck inside one dlopen or cycling
 * through dlopen and dlclose. Each of the two scenes blocks its caller until the thread has got
 * that far, through a pipe in one and g_loaded in the other, and ends the process with _exit(5) if
 * it does not. The threads are not joined, so the scene lasts as long as the process.
 */
#include "ZelkLoaderBusy.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

namespace {

const char *libraryPath()
{
    const char *path = std::getenv("ZELK_TEST_LOADER_LIBRARY");
    if (!path || !path[0]) {
        std::fprintf(stderr, "ZELK_TEST_LOADER_LIBRARY is not set\n");
        _exit(5);
    }
    return path;
}

std::atomic<bool> g_loaded{false};

} // namespace

void zelkHoldLoaderInConstructor()
{
    const char *path = libraryPath();
    int notify[2];
    int hold[2];
    if (::pipe(notify) != 0 || ::pipe(hold) != 0)
        _exit(5);
    // The constructor writes a byte to the first, then reads the second,
    // which nobody ever writes.
    const std::string fds = std::to_string(notify[1]) + "," + std::to_string(hold[0]);
    ::setenv("ZELK_TEST_LOADER_HOLD", fds.c_str(), 1);
    // The variable has to be set before this thread starts, because the library's constructor runs
    // inside dlopen.
    std::thread([path] { ::dlopen(path, RTLD_NOW | RTLD_LOCAL); }).detach();
    pollfd p = {notify[0], POLLIN, 0};
    char byte;
    // poll gives 0 on timeout and -1 on error, so both end the process here.
    if (::poll(&p, 1, 10000) != 1 || ::read(notify[0], &byte, 1) != 1)
        _exit(5);
}

void zelkKeepLoading()
{
    const char *path = libraryPath();
    std::thread([path] {
        for (;;) {
            void *library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
            if (!library)
                _exit(5);
            // Set before dlclose, so the caller may go on while the library is still loaded or
            // just being unloaded.
            g_loaded = true;
            ::dlclose(library);
        }
    }).detach();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!g_loaded) {
        if (std::chrono::steady_clock::now() > deadline)
            _exit(5);
        std::this_thread::yield();
    }
}

void zelkIgnoreSigpipe()
{
    std::signal(SIGPIPE, SIG_IGN);
}
