// Extracts an archive with our code: zelk_bench_unzip zip|7z ARCHIVE FOLDER
#include "Base/TVNZipFunctions.h"
#include "Base/Tv7zExtract.h"

#include <QString>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s zip|7z ARCHIVE FOLDER\n", argv[0]);
        return 2;
    }
    const QString archive = QString::fromLocal8Bit(argv[2]);
    const QString folder = QString::fromLocal8Bit(argv[3]);
    if (std::strcmp(argv[1], "zip") == 0)
        return unzipFile(archive, folder, QString()) > 0 ? 0 : 1;
    // The 7z driver reports on standard output; keep it quiet here.
    if (!std::freopen("/dev/null", "w", stdout))
        return 1;
    return extract7z(archive, folder + QLatin1Char('/'), QStringLiteral("x")) == 1 ? 0 : 1;
}
