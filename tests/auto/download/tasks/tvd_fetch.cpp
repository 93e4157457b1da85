// Runs one background download through the exported entry points of the
// download library, bound by name as its callers bind it, and prints every
// report. Used by the task tests (pause and resume across processes) and by
// the download benchmark and fault harness.
//
//   tvd_fetch LIBRARY URL TARGET [--multi] [--threads N] [--md5 HEX]
//             [--pause-at PERCENT] [--stats] [--repeat N] [--one-cpu]
//             [--remove-first]
//
// Lines: "created STATUS ID SIZE" or "refused STATUS"; "report STATUS
// PERCENT SPEED" per report; "final STATUS" or "paused PERCENT"; with
// --stats "stats peak_rss_kib=N max_threads=N". --repeat runs the download
// N times in a row (the lines of each, in turn); --one-cpu keeps the whole
// process on one processor, where the library's threads take turns.
// --remove-first removes the target's partial files first, as the updater
// does, and prints "removed 1" or "removed 0" (kept). Exit
// 0 when every download ended with a final 8, 1 after another final
// status, 2 when refused, 3 on bad use.

#include "Download/api/TvDownloadRecords.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sched.h>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

using CreateTaskFn = DOWNLOAD_SOFTWARE_INFO (*)(const DOWNLOAD_TASK_PARAM *);
using PauseTaskFn = bool (*)(int32_t);
using RemovePartialFn = bool (*)(const std::wstring &, bool);

std::mutex g_lock;
std::condition_variable g_wake;
int g_final = -1;
int g_percent = 0;
int g_mismatches = 0;
long g_maxThreads = 0;

long statusField(const char *name)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(name);
    while (std::getline(in, line)) {
        if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':')
            return std::atol(line.c_str() + n + 1);
    }
    return 0;
}

std::wstring widen(const char *text)
{
    std::wstring out;
    const std::string s(text);
    // Arguments are UTF-8; decode by hand to stay independent of the locale.
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        wchar_t w = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k <= extra && i + k < s.size(); ++k)
            w = (w << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += w;
        i += size_t(extra) + 1;
    }
    return out;
}

void onReport(const DOWNLOAD_SOFTWARE_INFO &info)
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::printf("report %d %d %d\n", info.status, info.percent, info.speed);
    std::fflush(stdout);
    g_percent = info.percent;
    const bool ends = info.status == DS_INTERRUPTED || (info.status == DS_MD5_MISMATCH && g_mismatches++ > 0)
                      || (info.status == DS_FINISHED && info.percent == 100);
    if (ends)
        g_final = info.status;
    g_wake.notify_all();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: tvd_fetch LIBRARY URL TARGET [--multi] [--threads N] [--md5 HEX] [--pause-at P] [--stats]"
                             " [--repeat N] [--one-cpu] [--remove-first]\n");
        return 3;
    }
    DOWNLOAD_TASK_PARAM param;
    param.url = widen(argv[2]);
    param.savePath = widen(argv[3]);
    int pauseAt = -1;
    bool stats = false;
    int repeat = 1;
    bool oneCpu = false;
    bool removeFirst = false;
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--multi")
            param.allowMultiPart = true;
        else if (a == "--threads" && i + 1 < argc)
            param.threadCount = std::atoi(argv[++i]);
        else if (a == "--md5" && i + 1 < argc)
            param.expectedMd5 = widen(argv[++i]);
        else if (a == "--pause-at" && i + 1 < argc)
            pauseAt = std::atoi(argv[++i]);
        else if (a == "--stats")
            stats = true;
        else if (a == "--repeat" && i + 1 < argc)
            repeat = std::atoi(argv[++i]);
        else if (a == "--one-cpu")
            oneCpu = true;
        else if (a == "--remove-first")
            removeFirst = true;
        else
            return 3;
    }
    if (repeat < 1 || (repeat > 1 && (stats || pauseAt >= 0)))
        return 3;
    if (oneCpu) {
        // The first processor the process may use; its threads inherit it.
        cpu_set_t allowed;
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            return 3;
        int cpu = 0;
        while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &allowed))
            ++cpu;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (cpu == CPU_SETSIZE || sched_setaffinity(0, sizeof one, &one) != 0)
            return 3;
    }
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    auto create = reinterpret_cast<CreateTaskFn>(dlsym(library, "TvD_CreateTask"));
    auto pause = reinterpret_cast<PauseTaskFn>(dlsym(library, "TvD_PauseTask"));
    auto removePartial = reinterpret_cast<RemovePartialFn>(dlsym(library, "TvD_RemovePartialFiles"));
    if (!create || !pause || !removePartial)
        return 3;
    if (removeFirst) {
        std::printf("removed %d\n", removePartial(param.savePath, false) ? 1 : 0);
        std::fflush(stdout);
    }
    param.callback = &onReport;
    // With --stats: the thread count, sampled every 10 ms until the end.
    std::thread sampler;
    if (stats) {
        sampler = std::thread([] {
            std::unique_lock<std::mutex> guard(g_lock);
            while (g_final < 0) {
                guard.unlock();
                const long threads = statusField("Threads") - 1; // without the sampler
                guard.lock();
                if (threads > g_maxThreads)
                    g_maxThreads = threads;
                g_wake.wait_for(guard, std::chrono::milliseconds(10));
            }
        });
    }
    int result = DS_FINISHED;
    for (int run = 0; run < repeat && result == DS_FINISHED; ++run) {
        {
            std::lock_guard<std::mutex> guard(g_lock);
            g_final = -1;
            g_percent = 0;
            g_mismatches = 0;
        }
        const DOWNLOAD_SOFTWARE_INFO info = create(&param);
        if (info.status != DS_CREATED) {
            std::printf("refused %d\n", info.status);
            std::fflush(stdout);
            std::_Exit(2);
        }
        std::printf("created %d %d %lld\n", info.status, info.taskId, static_cast<long long>(info.fileSize));
        std::fflush(stdout);
        {
            std::unique_lock<std::mutex> guard(g_lock);
            g_wake.wait(guard, [&] { return g_final >= 0 || (pauseAt >= 0 && g_percent >= pauseAt); });
            result = g_final;
        }
        if (result < 0) {
            pause(info.taskId);
            std::printf("paused %d\n", g_percent);
            {
                std::lock_guard<std::mutex> guard(g_lock);
                g_final = 0; // ends the sampler
            }
            g_wake.notify_all();
        } else {
            std::printf("final %d\n", result);
        }
    }
    if (sampler.joinable())
        sampler.join();
    if (stats)
        std::printf("stats peak_rss_kib=%ld max_threads=%ld\n", statusField("VmHWM"), g_maxThreads);
    std::fflush(stdout);
    dlclose(library);
    return result < 0 || result == DS_FINISHED ? 0 : 1;
}
