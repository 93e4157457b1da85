// proxy_fetch <url>: installs the stored proxy as a program does at start
// (ZelkNetworkProxy::SetApplicationProxy), fetches the address through it
// and prints "proxy <type> <host> <port>", then "status <code> <body>" or
// "error <text>". Exit 0 when the fetch succeeded.
#include "CommonFunc/ZelkNetworkProxy.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: proxy_fetch <url>\n");
        return 64;
    }
    ZelkNetworkProxy::SetApplicationProxy();
    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    std::printf("proxy %d %s %u\n", int(proxy.type()), qPrintable(proxy.hostName()), unsigned(proxy.port()));

    QNetworkAccessManager manager;
    // Qt sends loopback addresses past the application proxy; the test
    // server is on loopback, so the installed proxy is given explicitly.
    manager.setProxy(proxy);
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(app.arguments().at(1))));
    QTimer::singleShot(20000, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::finished, &app, &QCoreApplication::quit);
    app.exec();
    if (reply->error() != QNetworkReply::NoError) {
        std::printf("error %s\n", qPrintable(reply->errorString()));
        return 1;
    }
    std::printf("status %d %s\n", reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                reply->readAll().constData());
    return 0;
}
