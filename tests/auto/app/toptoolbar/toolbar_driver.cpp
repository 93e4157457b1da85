// Shows the top toolbar of the installation that $ZELK_APP_DIR names, over
// a plain window standing in for the main window: for screenshots by hand,
//   xvfb-run -s "-screen 0 1280x800x24" toolbar_driver [seconds]
// The file-transfer plug-in beside the driver unlocks the send-file button
// as it reports the organisation loaded. Prints "shown" once the bar is up;
// ends after the given seconds (default 0: never).
#include "App/ToolBar/ZelkMainTopToolBar.h"
#include "App/ToolBar/ZelkTopToolBarItemFrame.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QScreen>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QDir::setCurrent(qEnvironmentVariable("ZELK_APP_DIR"));
    QWidget desk;
    desk.setStyleSheet(QStringLiteral("background-color: #3d6e9e;"));
    desk.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    desk.show();
    ZelkMainTopToolBar bar(&desk);
    bar.show();
    bar.setVisible(ZelkMainTopToolBar::isShownBySetting());
    // The main window reports its first channel: the bar's first channel item.
    for (int i = 0; i < bar.itemRow()->count(); ++i) {
        auto *item = qobject_cast<ZelkTopToolBarItemFrame *>(bar.itemRow()->itemAt(i)->widget());
        if (item && item->id() >= ZelkTopToolBarItemFrame::ProjectBoardItem
            && item->id() <= ZelkTopToolBarItemFrame::ServiceItem) {
            bar.slotCurrentChannel(item->id());
            break;
        }
    }
    QTimer::singleShot(0, [] {
        std::printf("shown\n");
        std::fflush(stdout);
    });
    const int seconds = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 0;
    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}
