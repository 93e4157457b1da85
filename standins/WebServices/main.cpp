// The stand-in web services: see README.md beside this file.

#include "WebControlChannel.h"
#include "WebServices.h"
#include "WebServicesSettings.h"

#include <QCoreApplication>
#include <QDir>

#include <csignal>
#include <cstdio>

// Exit status 2 means a bad command line or a configuration error reported by start(); 1 means
// another failure to start.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // A peer that goes away while we write must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    WebServicesSettings settings;
    QString error;
    if (!WebServicesSettings::parse(app.arguments(), &settings, &error)) {
        std::fprintf(stderr, "ZelkWebServices: %s\n%s", qPrintable(error), qPrintable(WebServicesSettings::usage()));
        return 2;
    }
    if (settings.dataDir.isEmpty())
        settings.dataDir = QCoreApplication::applicationDirPath() + QStringLiteral("/WebServices");
    WebServices services;
    bool configError = false;
    if (!services.start(settings, &error, &configError)) {
        std::fprintf(stderr, "ZelkWebServices: %s\n", qPrintable(error));
        return configError ? 2 : 1;
    }
    // The callback holds services by reference. Declaring control after services means it is
    // destroyed first, so the reference outlives its user.
    WebControlChannel control([&services](const QByteArray &line) { return services.control(line); });
    // The ports are printed only once start() has succeeded. The flush matters when stdout is a
    // pipe, where these lines would otherwise sit in the buffer.
    std::printf("port %u\nonline-port %u\nready\n", unsigned(services.mainPort()), unsigned(services.onlinePort()));
    std::fflush(stdout);
    return app.exec();
}
