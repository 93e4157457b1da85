// Starts a crash helper as an unusual parent would:
//   zelk_crash_start [--block SIG] [--full-stderr | --stderr-no-reader |
//                    --closed-stderr] PROGRAM [ARG...]
// --block SIG    the program starts with signal number SIG blocked
// --full-stderr  its standard error is a pipe that nobody reads, already
//                full (the program itself holds the reading end, so writes
//                wait instead of failing)
// --stderr-no-reader  its standard error is a pipe whose reading end is
//                closed, SIGPIPE at its default action (a write ends the
//                program)
// --closed-stderr  it starts with descriptor 2 closed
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
    enum class Stderr { Inherited, Full, NoReader, Closed } stderrKind = Stderr::Inherited;
    for (; i < argc && !std::strncmp(argv[i], "--", 2); ++i) {
        if (!std::strcmp(argv[i], "--block") && i + 1 < argc) {
            sigaddset(&blocked, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--full-stderr")) {
            stderrKind = Stderr::Full;
        } else if (!std::strcmp(argv[i], "--stderr-no-reader")) {
            stderrKind = Stderr::NoReader;
        } else if (!std::strcmp(argv[i], "--closed-stderr")) {
            stderrKind = Stderr::Closed;
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (i >= argc)
        return 2;
    if (stderrKind == Stderr::Full || stderrKind == Stderr::NoReader) {
        int fds[2];
        if (pipe(fds) != 0 || (stderrKind == Stderr::Full && !fillPipe(fds[1])) || dup2(fds[1], 2) != 2)
            return 2;
        close(fds[1]);
        if (stderrKind == Stderr::NoReader) {
            close(fds[0]);
            // At its default, as in a program started from a shell (the
            // test's runtime may have left it ignored).
            std::signal(SIGPIPE, SIG_DFL);
        }
    } else if (stderrKind == Stderr::Closed) {
        close(2);
    }
    if (sigprocmask(SIG_BLOCK, &blocked, nullptr) != 0)
        return 2;
    execv(argv[i], argv + i);
    return 127;
}
