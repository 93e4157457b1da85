// Shows the main window of the installation that $ZELK_APP_DIR names, as
// the program's start-up will once signed in: for screenshots by hand,
//   xvfb-run -s "-screen 0 1280x800x24" mainwindow_driver [seconds]
// The window closes itself after the given seconds (default 0: never).
#include "App/MainWindow/VekMainWindow.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    VekMainWindow window;
    window.initChannelsAndServices();
    window.show();
    window.showFirstChannel();
    window.logStartupRecords();
    const int seconds = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 0;
    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}
