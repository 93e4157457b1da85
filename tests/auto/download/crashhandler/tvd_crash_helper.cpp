// Loads the download library and then faults, to exercise its crash
// handling: tvd_crash_helper LIBRARY MODE [TARGET], MODE one of
//   segv, abort, own, unloaded
//   fault-in-callback    a thread of the host started before the library
//                        loaded downloads TARGET (from a server of the
//                        helper's own that sends no body); the task's
//                        callback, on a thread of the library, faults
//   fault-while-downloading  the main thread downloads TARGET so, and
//                        faults once the partial file is open for writing
//                        (held and written)
//   library-threads      as fault-in-callback, without the fault: once the
//                        partial file is open for writing, every thread the
//                        library started is looked at; exits 0 when none has
//                        a processor fault blocked that the early thread
//                        has blocked, 7 naming them on standard error, 8
//                        when there is nothing to look at
//   library-threads-own  the same with a SIGSEGV handler of the host's own
//   double-free          inside the allocator, with a second thread allocating
//   loader-held          a null write while another thread sits in a
//                        library's constructor (holding the loader's lock)
//   double-free-loading  the double free while another thread keeps loading
//                        and unloading a library
//   hold                 holds a lock on the file TARGET and a listening
//                        loopback socket, neither close-on-exec, prints
//                        "port N" (the socket's) and faults
//   two-faults, second-fault-during-first, second-fault-later  see ZelkThreadFaults.h
// The last two ignore SIGPIPE first, as network code does.
#include "Download/api/TvDownloadRecords.h"
#include "ZelkAllocatorCrash.h"
#include "ZelkHostHolds.h"
#include "ZelkLoaderBusy.h"
#include "ZelkPlainWait.h"
#include "ZelkThreadFaults.h"

#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <pthread.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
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

void faultInCallback(const DOWNLOAD_SOFTWARE_INFO &)
{
    fault();
}

// The server's threads by their name, which the threads it starts inherit.
const char ServerThreadName[] = "stall-server";

// Every request of a file of a megabyte gets its head at once and then no
// body until the client goes: a download that stays in progress.
void answerStalling(int connection)
{
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, size_t(n));
    }
    long long first = 0;
    long long last = 0;
    const size_t range = request.find("Range: bytes=");
    const bool ranged = range != std::string::npos
                        && std::sscanf(request.c_str() + range, "Range: bytes=%lld-%lld", &first, &last) >= 1;
    const long long size = 1 << 20;
    if (!ranged || last < first || last >= size)
        last = size - 1;
    char head[256];
    const int length = ranged ? std::snprintf(head, sizeof head,
                                              "HTTP/1.1 206 Partial Content\r\nContent-Length: %lld\r\n"
                                              "Content-Range: bytes %lld-%lld/%lld\r\n\r\n",
                                              last - first + 1, first, last, size)
                              : std::snprintf(head, sizeof head,
                                              "HTTP/1.1 200 OK\r\nContent-Length: %lld\r\n"
                                              "Accept-Ranges: bytes\r\n\r\n",
                                              size);
    (void)!::send(connection, head, size_t(length), MSG_NOSIGNAL);
    while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(connection);
}

// The helper's own descriptors stay off the standard streams, which its
// parent may have closed: the test looks at where the library's go.
int aboveStandardStreams(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

// The port of a loopback server that answers so; 0 when none could start.
unsigned short startStallingServer()
{
    const int listener = aboveStandardStreams(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return 0;
    std::thread([listener] {
        // Handed on to the threads it starts.
        pthread_setname_np(pthread_self(), ServerThreadName);
        for (;;) {
            const int connection = aboveStandardStreams(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
            if (connection >= 0)
                std::thread(answerStalling, connection).detach();
        }
    }).detach();
    return ntohs(address.sin_port);
}

std::wstring widen(const std::string &text)
{
    return std::wstring(text.begin(), text.end());
}

DOWNLOAD_SOFTWARE_INFO download(void *library, unsigned short port, const char *target, DownloadCallback callback)
{
    using CreateTask = DOWNLOAD_SOFTWARE_INFO (*)(const DOWNLOAD_TASK_PARAM *);
    const auto create = reinterpret_cast<CreateTask>(dlsym(library, "TvD_CreateTask"));
    DOWNLOAD_TASK_PARAM param;
    param.url = widen("http://127.0.0.1:" + std::to_string(port) + "/file.bin");
    param.savePath = widen(target);
    param.callback = callback;
    if (!create)
        return {};
    return create(&param);
}

// How many descriptors of the process lead to path.
int descriptorsOf(const std::string &path)
{
    const int folder = aboveStandardStreams(::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *fds = folder >= 0 ? ::fdopendir(folder) : nullptr;
    if (!fds) {
        if (folder >= 0)
            ::close(folder);
        return 0;
    }
    int count = 0;
    while (const dirent *entry = ::readdir(fds)) {
        char link[PATH_MAX];
        const ssize_t n = ::readlinkat(::dirfd(fds), entry->d_name, link, sizeof link - 1);
        if (n > 0 && path == std::string(link, size_t(n)))
            ++count;
    }
    ::closedir(fds);
    return count;
}

const int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// The ids of the process's threads.
std::set<pid_t> threadIds()
{
    std::set<pid_t> ids;
    const int folder = aboveStandardStreams(::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *tasks = folder >= 0 ? ::fdopendir(folder) : nullptr;
    if (!tasks) {
        if (folder >= 0)
            ::close(folder);
        return ids;
    }
    while (const dirent *entry = ::readdir(tasks)) {
        if (entry->d_name[0] != '.')
            ids.insert(pid_t(std::atol(entry->d_name)));
    }
    ::closedir(tasks);
    return ids;
}

// A thread's name and blocked signals from its status; false when it has
// ended meanwhile.
bool threadStatus(pid_t tid, std::string *name, unsigned long long *blocked)
{
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/status";
    const int fd = aboveStandardStreams(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd < 0)
        return false;
    std::string status;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        status.append(buffer, size_t(n));
    ::close(fd);
    const size_t nameAt = status.find("Name:\t");
    const size_t maskAt = status.find("\nSigBlk:\t");
    if (nameAt != 0 || maskAt == std::string::npos)
        return false;
    *name = status.substr(6, status.find('\n') - 6);
    *blocked = std::strtoull(status.c_str() + maskAt + 9, nullptr, 16);
    return true;
}

// The processor faults blocked in mask, by name.
std::string blockedFaults(unsigned long long mask)
{
    std::string names;
    for (int sig : FaultSignals) {
        if (mask & (1ull << (sig - 1)))
            names += std::string(names.empty() ? "" : " ") + strsignal(sig);
    }
    return names;
}

// On a thread of the host with the processor faults blocked: downloads
// TARGET, and once the segment writes, looks at every thread that came
// since, save the server's (see the modes above for the result).
int lookAtLibraryThreads(void *library, unsigned short port, const char *target)
{
    sigset_t mine;
    pthread_sigmask(SIG_BLOCK, nullptr, &mine);
    unsigned long long expected = 0;
    for (int sig : FaultSignals) {
        if (sigismember(&mine, sig))
            expected |= 1ull << (sig - 1);
    }
    if (!expected)
        return 8;
    const std::set<pid_t> host = threadIds();
    if (download(library, port, target, nullptr).status != DS_CREATED)
        return 4;
    const std::string partial = std::string(target) + ".tmp";
    if (!zelkWaitFor([&] { return descriptorsOf(partial) >= 2; }))
        return 5;
    int looked = 0;
    int blocked = 0;
    for (pid_t tid : threadIds()) {
        std::string name;
        unsigned long long mask = 0;
        if (host.count(tid) || !threadStatus(tid, &name, &mask) || name == ServerThreadName)
            continue;
        ++looked;
        if (mask & expected) {
            std::fprintf(stderr, "thread %d (%s) has blocked: %s\n", int(tid), name.c_str(),
                         blockedFaults(mask & expected).c_str());
            ++blocked;
        }
    }
    return !looked ? 8 : blocked ? 7 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 3;
    const char *mode = argv[2];
    const char *target = argc > 3 ? argv[3] : "";
    const bool looks = !std::strcmp(mode, "library-threads") || !std::strcmp(mode, "library-threads-own");
    if (!std::strcmp(mode, "own") || !std::strcmp(mode, "library-threads-own"))
        std::signal(SIGSEGV, ownHandler);
    const bool downloads =
        looks || !std::strcmp(mode, "fault-in-callback") || !std::strcmp(mode, "fault-while-downloading");
    const unsigned short port = downloads ? startStallingServer() : 0;
    if (downloads && (!port || !*target))
        return 3;
    // A thread of the host from before the library loaded, with the mask
    // the host started with; it downloads once the library is there.
    std::mutex lock;
    std::condition_variable wake;
    void *library = nullptr;
    std::thread early;
    if (looks || !std::strcmp(mode, "fault-in-callback")) {
        early = std::thread([&] {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait(guard, [&] { return library != nullptr; });
            guard.unlock();
            if (looks)
                _exit(lookAtLibraryThreads(library, port, target));
            if (download(library, port, target, faultInCallback).status != DS_CREATED)
                _exit(4);
        });
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    }
    if (!library)
        return 3;
    wake.notify_all();
    if (early.joinable()) {
        early.join();
        // The callback faults on the library's thread, at its first report.
        std::this_thread::sleep_for(std::chrono::seconds(30));
        return 6;
    }
    if (!std::strcmp(mode, "fault-while-downloading")) {
        if (download(library, port, target, nullptr).status != DS_CREATED)
            return 4;
        // Held by the task and open in its segment's writer.
        const std::string partial = std::string(target) + ".tmp";
        if (!zelkWaitFor([&] { return descriptorsOf(partial) >= 2; }))
            return 5;
    }
    if (std::strcmp(mode, "unloaded") == 0)
        dlclose(library);
    if (std::strcmp(mode, "hold") == 0) {
        const unsigned short held = zelkHoldLockAndPort(target);
        if (!held)
            return 4;
        std::printf("port %u\n", unsigned(held));
        std::fflush(stdout);
    }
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
