// A library that, as it is loaded, takes SIGSEGV and SIGABRT over with a
// handler of its own, as a third-party library might. Its handler leaves
// "foreign" in the file named by $ZELK_FOREIGN_MARKER and exits with 99.
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

char g_marker[4096];

void foreignHandler(int, siginfo_t *, void *)
{
    const int fd = ::open(g_marker, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        (void)!::write(fd, "foreign", 7);
        ::close(fd);
    }
    _exit(99);
}

struct TakeOver
{
    TakeOver()
    {
        const char *marker = std::getenv("ZELK_FOREIGN_MARKER");
        std::strncpy(g_marker, marker ? marker : "/dev/null", sizeof g_marker - 1);
        struct sigaction sa = {};
        sa.sa_sigaction = foreignHandler;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGSEGV, &sa, nullptr);
        sigaction(SIGABRT, &sa, nullptr);
    }
};
const TakeOver takeOver;

} // namespace
