#include "ZelkThreadFaults.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <dirent.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

volatile int *volatile g_null = nullptr;
std::atomic<bool> g_ready{false};
std::atomic<bool> g_go{false};

// Kept out of line: the dump's frames name it.
[[noreturn]] __attribute__((noinline)) void nullWrite()
{
    *g_null = 1;
    std::abort(); // not reached
}

// Not a tail call and not foldable: each frame keeps a live buffer.
__attribute__((noinline)) int recurse(int depth)
{
    volatile char frame[512];
    frame[depth % sizeof frame] = char(depth);
    return recurse(depth + 1) + frame[(depth + 1) % sizeof frame];
}

// What the probe handler saw on the thread it ran on.
std::atomic<int> g_answer{0}; // 0: none yet, 1: on an alternate stack, 2: not

void probe(int)
{
    stack_t current = {};
    const bool onAlternate = sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_ONSTACK);
    g_answer = onAlternate ? 1 : 2;
}

// Whether the thread has sig blocked now.
bool blocks(long tid, int sig)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/status", tid);
    FILE *status = std::fopen(path, "r");
    if (!status)
        return false;
    char line[256];
    unsigned long long mask = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (!std::strncmp(line, "SigBlk:", 7))
            mask = std::strtoull(line + 7, nullptr, 16);
    }
    std::fclose(status);
    return mask & (1ull << (sig - 1));
}

// Many small mappings that cannot merge (their protections alternate),
// each a line of /proc/self/maps, as the libraries of a large program give.
void lengthenMemoryMap()
{
    const long page = ::sysconf(_SC_PAGESIZE);
    constexpr int Pages = 20000;
    char *area = static_cast<char *>(::mmap(nullptr, size_t(page) * Pages, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (area == MAP_FAILED)
        return;
    for (int i = 0; i < Pages; i += 2)
        ::mprotect(area + size_t(page) * i, size_t(page), PROT_READ | PROT_WRITE);
}

} // namespace

void zelkPlayThreadScene(const char *mode)
{
    if (!std::strcmp(mode, ZelkTwoFaultsAtOnce))
        zelkFaultOnTwoThreads(ZelkSecondFault::AtOnce);
    if (!std::strcmp(mode, ZelkSecondFaultDuringFirst))
        zelkFaultOnTwoThreads(ZelkSecondFault::DuringFirst);
    if (!std::strcmp(mode, ZelkSecondFaultLater))
        zelkFaultOnTwoThreads(ZelkSecondFault::Later);
    if (!std::strcmp(mode, ZelkOverflowOnThread))
        zelkOverflowOnThread();
}

void zelkFaultOnTwoThreads(ZelkSecondFault second)
{
    if (second == ZelkSecondFault::Later)
        lengthenMemoryMap();
    const long first = syscall(SYS_gettid);
    std::thread([second, first] {
        g_ready = true;
        while (!g_go)
            ;
        if (second == ZelkSecondFault::Later)
            std::this_thread::sleep_for(std::chrono::milliseconds(5 + ::getpid() % 26));
        // Bounded: the first crash may end the process before.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (second == ZelkSecondFault::DuringFirst && !blocks(first, SIGSEGV)
               && std::chrono::steady_clock::now() < deadline)
            ;
        nullWrite();
    }).detach();
    while (!g_ready)
        ;
    g_go = true;
    nullWrite();
}

void zelkOverflowOnThread()
{
    std::thread([] { std::exit(recurse(0)); }).join();
    std::abort(); // not reached
}

int zelkThreadsWithoutAlternateStack(int *threads, int *skipped)
{
    struct sigaction sa = {};
    sa.sa_handler = probe;
    sa.sa_flags = SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR2, &sa, nullptr);
    *threads = 0;
    *skipped = 0;
    int without = 0;
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    while (dirent *entry = readdir(tasks)) {
        const long tid = std::atol(entry->d_name);
        if (tid <= 0)
            continue;
        if (blocks(tid, SIGUSR2)) { // it could not answer
            ++*skipped;
            continue;
        }
        // A thread just started may not have run its start code yet: it
        // is asked again for a while before it counts as without.
        int answer = 0;
        for (int attempt = 0; attempt < 100 && answer != 1; ++attempt) {
            if (attempt)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            g_answer = 0;
            if (syscall(SYS_tgkill, long(getpid()), tid, SIGUSR2) != 0)
                break; // ended meanwhile
            int waited = 0;
            while (!g_answer && waited++ < 5000)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            answer = g_answer;
            if (!answer) {
                closedir(tasks);
                return -1;
            }
        }
        if (!answer)
            continue;
        ++*threads;
        without += answer == 2;
    }
    closedir(tasks);
    return without;
}
