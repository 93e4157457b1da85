// Prints the MD5 of each file named on the command line, like md5sum.
#include "Base/TvMD5.h"

#include <QString>

#include <cstdio>

int main(int argc, char *argv[])
{
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const QString digest = fileMD5(QString::fromLocal8Bit(argv[i]));
        if (digest.isEmpty()) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            status = 1;
            continue;
        }
        std::printf("%s  %s\n", qPrintable(digest.toLower()), argv[i]);
    }
    return status;
}
