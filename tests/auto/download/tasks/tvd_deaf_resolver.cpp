// Runs a background download whose segment is left in a name lookup that
// never answers, then stops it, and prints how long the stop took. Meant to
// run in its own user, mount and network namespace (unshare -Urmn): it
// brings up loopback, puts its own resolv.conf and hosts file over the
// system's (bind mounts, seen by this process only), listens on 127.0.0.1:53
// with a name server that reads queries and never replies, and serves the
// file itself on loopback. The name of the file's host is in the hosts file
// until the range probe arrives; the segment's lookup then goes to the
// deaf name server.
//
//   tvd_deaf_resolver LIBRARY WORKDIR pause|delete|unload
//
// Lines: "query" once the segment's lookup reached the name server,
// "stopped MODE MS" when the stop returned, "unloaded MS" after the library
// was unloaded, "files TMP CFG" (1 when present), "end". Exit 0 after
// "end", 2 when the namespace cannot be set up, 1 on any other failure.

#include "Download/api/TvDownloadRecords.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr long long FileSize = 1 << 20;
const char *const Host = "files.test";

std::atomic<int> g_queries{0};
std::string g_hostsPath;
std::once_flag g_forget;

bool writeText(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool loopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    struct ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    ::close(fd);
    return ok;
}

int bound(int type, uint16_t port)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || (type == SOCK_STREAM && ::listen(fd, 16) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void deafNameServer(int fd)
{
    char buffer[1500];
    for (;;) {
        if (::recv(fd, buffer, sizeof buffer, 0) > 0)
            ++g_queries;
    }
}

void sendAll(int fd, const std::string &data)
{
    for (size_t done = 0; done < data.size();) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

void serveOne(int fd)
{
    struct timeval t = {5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        head.append(buffer, size_t(n));
    }
    long long first = 0;
    long long last = FileSize - 1;
    bool ranged = false;
    const size_t r = head.find("Range: bytes=");
    if (r != std::string::npos) {
        ranged = true;
        first = std::atoll(head.c_str() + r + 13);
        const size_t dash = head.find('-', r + 13);
        const char *end = head.c_str() + dash + 1;
        if (*end >= '0' && *end <= '9')
            last = std::min(FileSize - 1, std::atoll(end));
    }
    // The range probe: from now on the name is no longer in the hosts
    // file, and every lookup asks the name server.
    if (ranged && first == 0 && last == 1)
        std::call_once(g_forget, [] { writeText(g_hostsPath, "127.0.0.1 localhost\n"); });
    char reply[512];
    if (ranged) {
        std::snprintf(reply, sizeof reply,
                      "HTTP/1.1 206 Partial Content\r\nETag: \"deaf-1\"\r\nContent-Range: bytes %lld-%lld/%lld\r\n"
                      "Content-Length: %lld\r\nConnection: close\r\n\r\n",
                      first, last, FileSize, last - first + 1);
    } else {
        std::snprintf(reply, sizeof reply, "HTTP/1.1 200 OK\r\nETag: \"deaf-1\"\r\nContent-Length: %lld\r\nConnection: close\r\n\r\n",
                      FileSize);
    }
    std::string out(reply);
    if (head.compare(0, 4, "HEAD") != 0) {
        for (long long i = first; i <= last; ++i)
            out += char(i % 251);
    }
    sendAll(fd, out);
    ::close(fd);
}

void httpServer(int fd)
{
    for (;;) {
        const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0)
            std::thread(serveOne, c).detach();
    }
}

long long msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

void ignoreReport(const DOWNLOAD_SOFTWARE_INFO &) {}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return 1;
    const std::string work = argv[2];
    const std::string mode = argv[3];
    g_hostsPath = work + "/hosts";
    const std::string resolv = work + "/resolv.conf";
    // The longest waits the resolver allows: without a stop of its own, a
    // lookup takes minutes.
    if (!writeText(resolv, "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n")
        || !writeText(g_hostsPath, std::string("127.0.0.1 localhost\n127.0.0.1 ") + Host + "\n"))
        return 1;
    if (!loopbackUp() || ::mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0
        || ::mount(g_hostsPath.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
        std::perror("namespace");
        return 2;
    }
    const int dns = bound(SOCK_DGRAM, 53);
    const int http = bound(SOCK_STREAM, 0);
    if (dns < 0 || http < 0) {
        std::perror("listen");
        return 2;
    }
    struct sockaddr_in a;
    socklen_t length = sizeof a;
    ::getsockname(http, reinterpret_cast<sockaddr *>(&a), &length);
    std::thread(deafNameServer, dns).detach();
    std::thread(httpServer, http).detach();

    void *library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return 1;
    using CreateFn = DOWNLOAD_SOFTWARE_INFO (*)(const DOWNLOAD_TASK_PARAM *);
    using IdFn = bool (*)(int32_t);
    const auto create = reinterpret_cast<CreateFn>(::dlsym(library, "TvD_CreateTask"));
    const auto stop = reinterpret_cast<IdFn>(::dlsym(library, mode == "delete" ? "TvD_DeleteTask" : "TvD_PauseTask"));
    if (!create || !stop)
        return 1;
    DOWNLOAD_TASK_PARAM param;
    const std::string url = std::string("http://") + Host + ":" + std::to_string(ntohs(a.sin_port)) + "/f.bin";
    param.url = std::wstring(url.begin(), url.end());
    const std::string target = work + "/out.bin";
    param.savePath = std::wstring(target.begin(), target.end());
    param.allowMultiPart = true;
    param.callback = &ignoreReport;
    const DOWNLOAD_SOFTWARE_INFO info = create(&param);
    if (info.status != DS_CREATED) {
        std::printf("refused %d\n", info.status);
        return 1;
    }
    const auto waitStart = std::chrono::steady_clock::now();
    while (g_queries.load() == 0 && msSince(waitStart) < 60000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (g_queries.load() == 0)
        return 1;
    std::printf("query\n");
    std::fflush(stdout);

    if (mode != "unload") {
        const auto start = std::chrono::steady_clock::now();
        const bool stopped = stop(info.taskId);
        std::printf("stopped %s %lld %d\n", mode.c_str(), msSince(start), int(stopped));
        std::fflush(stdout);
    }
    const auto start = std::chrono::steady_clock::now();
    ::dlclose(library);
    std::printf("unloaded %lld\n", msSince(start));
    std::printf("files %d %d\n", int(exists(target + ".tmp")), int(exists(target + ".tmp.cfg")));
    std::printf("end\n");
    std::fflush(stdout);
    return 0;
}
