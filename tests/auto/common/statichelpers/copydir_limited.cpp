// Runs copyDirectory under a file-size limit, the way a full disk stops a
// copy half-way: copydir_limited LIMIT SOURCE TARGET exits 0 when the copy
// reported success, 1 when it reported failure.
#include "Common/system/ZelkFileUtils.h"

#include <QFile>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    // Writes past the limit fail with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 3;
    limit.rlim_cur = rlim_t(std::strtoull(argv[1], nullptr, 10));
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 3;
    return copyDirectory(QFile::decodeName(argv[2]), QFile::decodeName(argv[3])) ? 0 : 1;
}
