// Drives the shared library's usage-record uploader in a process of its
// own, for what only a fresh process shows: the first calls, a first call
// from a thread without event loop, and the end of the program. Linked to
// the shared library only; settings come from "config.ini" as in the
// programs.
//
//   zelk_usagelog_driver threads N PREFIX
//       N threads make their first call at once; prints "workers <count>"
//   zelk_usagelog_driver loopless PREFIX
//       the first call from a thread without event loop, then the
//       application's event loop until standard input closes (or says "quit")
//   zelk_usagelog_driver burst COUNT PREFIX INTERVAL_MS
//       COUNT records, one every INTERVAL_MS, then the event loop until
//       standard input closes (or says "quit")
//   zelk_usagelog_driver exit COUNT PREFIX
//       COUNT records, then the application object goes at once
// Records are named PREFIX-1, PREFIX-2, ... (operation), module "驱动".
#include "CommonFunc/ZelkUserDataLogUtils.h"
#include "Interfaces/VekLoginExports.h"
#include "Interfaces/VekLoginIntf.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

std::atomic<int> s_workers{0};
QtMessageHandler s_previous = nullptr;

void countWorkers(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text == QLatin1String("ZelkUserdataUnitsThread created"))
        ++s_workers;
    if (type != QtDebugMsg)
        s_previous(type, context, text);
}

void post(const QString &prefix, int i)
{
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("%1-%2").arg(prefix).arg(i), QStringLiteral("驱动"),
                                          QString());
}

// Signs in through the login library where the programs find it (beside
// the program or in ../Service), so that records carry an account.
bool signIn()
{
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString &path : {dir + QStringLiteral("/libVekLogin.so"), dir + QStringLiteral("/../Service/libVekLogin.so")}) {
        if (!QFileInfo::exists(path))
            continue;
        auto getLogin = reinterpret_cast<VekGetLoginIntfFunc>(QLibrary::resolve(path, VekLoginExports::GetLoginIntf));
        VekLoginIntf *login = getLogin ? getLogin() : nullptr;
        if (!login)
            return false;
        login->login();
        return login->loginState() == VekLoginIntf::Online;
    }
    return false;
}

// Standard input closed or saying "quit" ends the event loop.
void quitOnInput(QCoreApplication &app)
{
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0 || QByteArray(buffer, int(n)).contains("quit"))
        app.quit();
}

} // namespace

int main(int argc, char *argv[])
{
    s_previous = qInstallMessageHandler(countWorkers);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);

    if (mode == QLatin1String("threads")) {
        const int n = args.value(2).toInt();
        const QString prefix = args.value(3);
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 1; i <= n; ++i) {
            threads.emplace_back([&, i] {
                ++ready;
                while (!go.load())
                    std::this_thread::yield();
                post(prefix, i);
            });
        }
        while (ready.load() < n)
            std::this_thread::yield();
        go.store(true);
        for (auto &t : threads)
            t.join();
        std::printf("workers %d\n", s_workers.load());
        std::fflush(stdout);
        return 0; // the end of the program posts what is left
    }

    if (mode == QLatin1String("loopless")) {
        const QString prefix = args.value(2);
        std::thread([&] { post(prefix, 1); }).join();
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &app, [&] { quitOnInput(app); });
        return app.exec();
    }

    if (mode == QLatin1String("burst")) {
        const int count = args.value(2).toInt();
        const QString prefix = args.value(3);
        const int interval = args.value(4).toInt();
        if (!signIn()) {
            std::fprintf(stderr, "cannot sign in through the login library\n");
            return 1;
        }
        int sent = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, &app, [&] {
            post(prefix, ++sent);
            if (sent >= count) {
                timer.stop();
                std::printf("queued %d\n", sent);
                std::fflush(stdout);
            }
        });
        timer.start(interval);
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &app, [&] { quitOnInput(app); });
        return app.exec();
    }

    if (mode == QLatin1String("exit")) {
        const int count = args.value(2).toInt();
        for (int i = 1; i <= count; ++i)
            post(args.value(3), i);
        return 0;
    }

    std::fprintf(stderr, "usage: zelk_usagelog_driver threads|loopless|burst|exit ...\n");
    return 2;
}
