// The least a Qt program does to show a web page the way the main program's
// first channel does: a stacked widget with a label and a QWebView loading
// the page, filling the screen. bench/startup compares the main program's
// start-up with this one's.
//   zelk_webview_floor URL
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QStackedWidget>
#include <QUrl>
#include <QWebView>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 64;
    QStackedWidget pages;
    pages.setWindowTitle(QStringLiteral("ZelkWebViewFloor"));
    pages.addWidget(new QLabel(QStringLiteral("floor")));
    auto *view = new QWebView;
    pages.addWidget(view);
    pages.setCurrentWidget(view);
    view->load(QUrl(QString::fromLocal8Bit(argv[1])));
    pages.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    pages.show();
    return app.exec();
}
