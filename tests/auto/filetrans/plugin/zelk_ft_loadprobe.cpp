// Loads the installed plug-in the way the main program does: signs in
// through the login library found from its own folder, then resolves the
// plug-in's exports by name. Copied into <prefix>/Core/Bin by the test.
// Commands on standard input, one a line: get, start, release, quit.

#include "Interfaces/VekLoginExports.h"
#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "Common/plugin/ZelkFileTransferIntf.h"

#include <QApplication>
#include <QLibrary>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

// Standard output to a pipe is fully buffered, so without the flush the test would wait for a
// reply still held here.
static void say(const QByteArray &line)
{
    fprintf(stdout, "%s\n", line.constData());
    fflush(stdout);
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLibrary login(VekLoginLibrary::cachedDllPath());
    auto getLogin = reinterpret_cast<VekGetLoginIntfFunc>(login.resolve(VekLoginExports::GetLoginIntf));
    if (!getLogin || !getLogin()) {
        say("error no login library");
        return 2;
    }
    getLogin()->login();
    if (!getLogin()->isLogin()) {
        say("error not signed in");
        return 2;
    }
    // QLibrary adds the platform's prefix and suffix, which gives libZelkFileTrans.so on Linux.
    QLibrary plugin(QCoreApplication::applicationDirPath() + "/ZelkFileTrans");
    auto get = reinterpret_cast<ZelkGetFileTransferIntfFn>(plugin.resolve("getFileTransferIntf"));
    auto release = reinterpret_cast<ZelkFileTransReleaseFn>(plugin.resolve("release"));
    // The third export is only checked for presence and never called.
    if (!get || !release || !plugin.resolve("getFileTransferOptionIntf")) {
        say("error " + plugin.errorString().toUtf8());
        return 2;
    }
    say("loaded " + plugin.fileName().toUtf8());

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        // Reads the descriptor directly: stdio could buffer further commands where the notifier
        // does not see them.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // A closed pipe stays readable, so the notifier would keep firing until the loop ends.
            input.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        pending.append(buffer, int(n));
        int end;
        // A read can bring several commands or part of one. With "get\nstart\n", end is 3, four
        // bytes are removed and "start\n" is left for the next round; an unfinished line stays in
        // pending.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray cmd = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (cmd == "get") {
                ZelkFileTransferIntf *first = get();
                ZelkFileTransferIntf *second = get();
                // Two null results count as "different", so "same" also means that an object
                // exists.
                say(first && first == second ? "same" : "different");
            } else if (cmd == "start") {
                get()->startService();
                say(get()->isKickedOut() ? "started kicked" : "started");
            } else if (cmd == "release") {
                release();
                say("released");
            } else if (cmd == "quit") {
                // This only asks the loop to end; commands already in pending are still carried
                // out.
                QCoreApplication::exit(0);
            }
        }
    });
    const int rc = app.exec();
    // Runs while the QApplication still exists, also when the last command was itself a release.
    release();
    return rc;
}
