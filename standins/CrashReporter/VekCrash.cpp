/*
 * Appends its arguments, one per line and closed by a "--" line, to the file named in
 * ZELK_CRASHREPORTER_LOG; without that variable it does nothing and succeeds.
 */
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    const char *path = std::getenv("ZELK_CRASHREPORTER_LOG");
    if (!path || !*path)
        return 0;
    std::string text;
    for (int i = 1; i < argc; ++i)
        text += std::string(argv[i]) + "\n";
    text += "--\n";
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return 1;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok ? 0 : 1;
}
