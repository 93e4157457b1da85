// Loaded by the crash scenes of ZelkLoaderBusy. With
// $ZELK_TEST_LOADER_HOLD = "<notify fd>,<hold fd>" its constructor tells
// that it runs and then blocks for good, inside dlopen, on the loader's
// lock; without it, it loads and unloads at once. A vector it fills makes
// each load allocate, as real libraries do.
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace {

std::vector<char> *g_data = nullptr;

__attribute__((constructor)) void holdTheLoader()
{
    g_data = new std::vector<char>(2048, 'x');
    const char *fds = std::getenv("ZELK_TEST_LOADER_HOLD");
    if (!fds)
        return;
    char *rest = nullptr;
    const int notify = int(std::strtol(fds, &rest, 10));
    const int hold = rest && *rest == ',' ? int(std::strtol(rest + 1, nullptr, 10)) : -1;
    const char byte = 1;
    if (::write(notify, &byte, 1) != 1)
        return;
    char in;
    for (;;) {
        if (::read(hold, &in, 1) < 0 && errno != EINTR)
            ::pause();
    }
}

__attribute__((destructor)) void release()
{
    delete g_data;
}

} // namespace
