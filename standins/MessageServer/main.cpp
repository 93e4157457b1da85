// The stand-in message server: see README.md beside this file.
#include "MessageServer.h"
#include "MessageServerCipher.h"
#include "MessageServerControl.h"
#include "MessageServerOptions.h"
#include "MessageServerRoster.h"
#include "MessageServerTrace.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler writes to end 1 and the event loop watches end 0.
int g_signalPipe[2] = {-1, -1};

// A signal can interrupt the program anywhere, even inside the allocator, so only write, which is
// async-signal-safe, is called here. The shutdown itself runs later from the event loop.
void onSignal(int)
{
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &b, 1);
}

// Gives the exit code for a failed set-up, 2; a server that cannot listen ends with 1 instead.
int fail(const QString &message)
{
    std::fprintf(stderr, "ZelkMessageServer: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    // Relayed frames of about 200 KB come and go all the time: keep freed
    // heap for the next ones instead of giving it back to the system and
    // faulting fresh pages in for every frame.
    mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    QCoreApplication app(argc, argv);
    // Writing to a connection the client has closed then returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    MessageServerOptions options;
    QString error;
    if (!MessageServerOptions::parse(app.arguments(), &options, &error)) {
        std::fputs(qPrintable(MessageServerOptions::usage()), stderr);
        return fail(error);
    }
    MessageServerCipher cipher;
    if (!MessageServerCipher::fromStore(&cipher, &error))
        return fail(error);
    MessageServerRoster roster;
    for (const auto &r : qAsConst(options.rosters)) {
        if (!roster.load(r.first, r.second, &error))
            return fail(error);
    }
    // Declared before the server, which gets its address, so that it is destroyed after it.
    MessageServerTrace trace;
    if (!options.tracePath.isEmpty() && !trace.open(options.tracePath, &error))
        return fail(error);

    // The pair must exist before the handlers are installed, because onSignal writes to it.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return fail(QStringLiteral("cannot set up signal handling"));
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // System calls interrupted by these signals are restarted where the system allows it, rather
    // than failing with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    MessageServer server(options, cipher, roster, &trace);
    if (!server.listen(&error)) {
        std::fprintf(stderr, "ZelkMessageServer: %s\n", qPrintable(error));
        return 1;
    }
    MessageServerControl control(&server, STDIN_FILENO);
    auto stop = [&server] {
        server.shutdown();
        QCoreApplication::exit(0);
    };
    // Queued, so that the code emitting quitRequested returns first and the shutdown runs from the
    // event loop.
    QObject::connect(&control, &MessageServerControl::quitRequested, &app, stop, Qt::QueuedConnection);
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        char b;
        // The byte has to be taken out, or the notifier would fire again for the same signal.
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &b, 1);
        stop();
    });

    // Printed only once the server listens, so a launcher can wait for "ready". The flush is
    // needed because standard output is block-buffered when it is a pipe.
    std::printf("port %u\nready\n", unsigned(server.port()));
    std::fflush(stdout);
    return app.exec();
}
