// Starts a crash helper as an unusual parent would:
//   zelk_crash_start [--block SIG] [--full-stderr] PROGRAM [ARG...]
// --block SIG    the program starts with signal number SIG blocked
// --full-stderr  its standard error is a pipe that nobody reads, already
//                full (the program itself holds the reading end, so writes
//                wait instead of failing)
// Plain C++: nothing else changes the mask the program inherits.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool fillPipe(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    static const char block[4096] = {};
    while (write(fd, block, sizeof block) > 0) {
    }
    // Full now; a blocking write waits from here on.
    return errno == EAGAIN && fcntl(fd, F_SETFL, flags) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    int i = 1;
    sigset_t blocked;
    sigemptyset(&blocked);
    bool fullStderr = false;
    for (; i < argc && !std::strncmp(argv[i], "--", 2); ++i) {
        if (!std::strcmp(argv[i], "--block") && i + 1 < argc) {
            sigaddset(&blocked, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--full-stderr")) {
            fullStderr = true;
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (i >= argc)
        return 2;
    if (fullStderr) {
        int fds[2];
        if (pipe(fds) != 0 || !fillPipe(fds[1]) || dup2(fds[1], 2) != 2)
            return 2;
        close(fds[1]);
    }
    if (sigprocmask(SIG_BLOCK, &blocked, nullptr) != 0)
        return 2;
    execv(argv[i], argv + i);
    return 127;
}
