// Moves a cache folder's content as the cloud-disk page's worker does:
// zelk_bench_cachemove [--pause-ms N] <source folder> <target folder>. The
// worker runs on this thread with the pause it ships with, or N ms; the old
// folder is left in place. Exit 0 when the copy was complete and verified.
#include "App/Settings/Options/VekCloudDiskFileMoveClass.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int pauseMs = -1;
    if (args.size() == 4 && args.at(0) == QLatin1String("--pause-ms")) {
        bool ok = false;
        pauseMs = args.at(1).toInt(&ok);
        if (!ok || pauseMs < 0)
            args.clear();
        args = args.mid(2);
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: zelk_bench_cachemove [--pause-ms N] <source> <target>\n");
        return 64;
    }
    VekCloudDiskFileMoveClass worker;
    if (pauseMs >= 0)
        worker.setPauseMs(pauseMs);
    worker.setPaths(args.at(0), args.at(1));
    bool finished = false;
    QObject::connect(&worker, &VekCloudDiskFileMoveClass::signalMoveFinished, [&finished] { finished = true; });
    QObject::connect(&worker, &VekCloudDiskFileMoveClass::signalMoveFailed, [](const QString &path) {
        std::fprintf(stderr, "move failed at %s\n", qPrintable(path));
    });
    worker.startMoveFile();
    return finished ? 0 : 1;
}
