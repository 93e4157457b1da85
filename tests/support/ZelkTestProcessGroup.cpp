#include "ZelkTestProcessGroup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

void ZelkTestProcessGroup::lead()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Whoever started the test (CTest, a script) going away takes it along.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A session leader leads its group already; anything else gets one.
    ::setpgid(0, 0);
    if (::getpgrp() != ::getpid())
        return; // "the group" would take others along
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    // The watcher reads the pipe whose only writer is this process: end of
    // file once the test has gone, however it went. It runs as a shell, so
    // nothing looking for processes by name takes it for the test.
    const pid_t watcher = ::fork();
    if (watcher == 0) {
        ::dup2(fds[0], 0);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        // Nothing of the test's files, CTest's output pipe least of all.
        ::close_range(3, ~0U, 0);
        ::execl("/bin/sh", "sh", "-c", "read -r _; kill -KILL 0", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[0]);
    if (watcher < 0)
        ::close(fds[1]);
    // Otherwise the write end stays open, unwritten, as long as the test runs.
}
