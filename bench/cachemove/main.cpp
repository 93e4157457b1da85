// Moves a cache folder's content as the cloud-disk page's worker does:
// zelk_bench_cachemove <source folder> <target folder>. The worker runs on
// this thread; the old folder is left in place. Exit 0 when the copy was
// complete and verified.
#include "App/Settings/VekCloudDiskFileMoveClass.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: zelk_bench_cachemove <source> <target>\n");
        return 64;
    }
    VekCloudDiskFileMoveClass worker;
    worker.setPaths(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    bool finished = false;
    QObject::connect(&worker, &VekCloudDiskFileMoveClass::signalMoveFinished, [&finished] { finished = true; });
    QObject::connect(&worker, &VekCloudDiskFileMoveClass::signalMoveFailed, [](const QString &path) {
        std::fprintf(stderr, "move failed at %s\n", qPrintable(path));
    });
    worker.startMoveFile();
    return finished ? 0 : 1;
}
