// Runs one service worker (or the sign-on holder) as the main program
// would and prints what came of it, one line per fact.
#include "Interfaces/NpSignonIntf.h"
#include "App/Service/VekSSOUtils.h"
#include "App/Service/ZelkActiveVIPThread.h"
#include "App/Service/ZelkChkInitJDKAutoThread.h"
#include "App/Service/ZelkLoginAutoThread.h"
#include "App/Service/ZelkMervoThread.h"
#include "App/Service/ZelkTCPAddGetThread.h"
#include "App/Service/ZelkTCPLoginThread.h"
#include "Base/ZelkConstants.h"
#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginRecord.h"
#include "Common/plugin/ZelkFileTransLibrary.h"
#include "Platform/PlatformRegistry.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {

// Flushed after each line because stdout is buffered when it goes to a pipe; lines already said
// then survive if the process dies later.
void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Runs the thread once and counts its signals.
template <typename T>
void runOnce(T *thread)
{
    // The wait lets run() finish before the caller prints its counters. processEvents then
    // delivers anything the worker queued for this thread, which has no running event loop.
    thread->start();
    thread->wait(60000);
    QCoreApplication::processEvents();
}

// Works on a copy of the login record. The UserId comes from the registry, not the record, so a
// caller can tell a worker that stored its result from one that changed nothing. Without a record
// the UserId line is left out too.
void sayRecord()
{
    VekLoginRecord r;
    if (!VekLoginLibrary::copyCurrentUser(&r)) {
        say("record none");
        return;
    }
    say(QStringLiteral("host %1").arg(r.messageServerHost));
    say(QStringLiteral("port %1").arg(r.messageServerPort));
    say(QStringLiteral("uin %1").arg(r.onlineUserNumber));
    say(QStringLiteral("company %1").arg(r.onlineCompanyNumber));
    const QVariant userId = PlatformRegistry::value(ZelkRegPaths::Root, QStringLiteral("UserId"));
    say(QStringLiteral("UserId %1").arg(userId.isValid() ? userId.toString() : QStringLiteral("none")));
}

// The result of the login is not looked at. Without a login interface nothing happens, and the
// command goes on without a sign-in.
void signIn()
{
    if (VekLoginIntf *login = VekLoginLibrary::loginIntf())
        login->login();
}

} // namespace

// The first argument is the command, the rest its parameters. Returns 0 once a command has run,
// whatever it found, and 2 for an unknown or missing command; the facts are in the printed lines.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString command = args.value(0);
    int ends = 0;

    if (command == "sso") {
        // sso N: the holder N times.
        for (int i = 0; i < args.value(1, "1").toInt(); ++i)
            say(VekSSOUtils::instance() ? "object" : "null");
    } else if (command == "loginauto") {
        // loginauto <result after the sign-in>: signs in, then the account
        // file may say otherwise; a reconnect reads it again.
        signIn();
        VekLoginIntf *login = VekLoginLibrary::loginIntf();
        // -1 stands for having no login interface, apart from the states the interface reports.
        say(QStringLiteral("before %1").arg(login ? login->loginState() : -1));
        // Set after the sign-in and before the thread starts, so only a new login by the thread
        // can see the changed result.
        if (args.size() > 1)
            qputenv("ZELK_LOGIN_RESULT", args.at(1).toUtf8());
        // Connected without a receiver object, so the lambda runs directly in the thread that
        // emits. The counter is read after runOnce has returned.
        QObject::connect(ZelkLoginAutoThread::instance(), &ZelkLoginAutoThread::sigChecked, [&] { ++ends; });
        runOnce(ZelkLoginAutoThread::instance());
        say(QStringLiteral("after %1").arg(login ? login->loginState() : -1));
    } else if (command == "jdk") {
        signIn();
        QObject::connect(ZelkChkInitJDKAutoThread::instance(), &ZelkChkInitJDKAutoThread::sigChecked,
                         [&](int status) { ++ends; say(QStringLiteral("status %1").arg(status)); });
        runOnce(ZelkChkInitJDKAutoThread::instance());
    } else if (command == "vip") {
        QObject::connect(ZelkActiveVIPThread::instance(), &ZelkActiveVIPThread::sigChecked, [&] { ++ends; });
        runOnce(ZelkActiveVIPThread::instance());
    } else if (command == "mervo" || command == "addget") {
        signIn();
        if (command == "mervo") {
            QObject::connect(ZelkMervoThread::instance(), &ZelkMervoThread::sigChecked, [&] { ++ends; });
            runOnce(ZelkMervoThread::instance());
        } else {
            QObject::connect(ZelkTCPAddGetThread::instance(), &ZelkTCPAddGetThread::sigChecked, [&] { ++ends; });
            runOnce(ZelkTCPAddGetThread::instance());
        }
        // Both commands print the whole record, so a test can also check that a worker left the
        // other one's fields alone.
        sayRecord();
    } else if (command == "race") {
        // race N: both record writers at once, N times, from a cleared
        // record each time; counts the runs that lost a field.
        signIn();
        int lost = 0;
        for (int i = 0; i < args.value(1, "1").toInt(); ++i) {
            // With all four fields cleared, one that is still empty or 0 after both threads have
            // ended means that a writer's update was lost.
            VekLoginLibrary::updateCurrentUser([](VekLoginRecord &r) {
                r.messageServerHost.clear();
                r.messageServerPort.clear();
                r.onlineUserNumber = 0;
                r.onlineCompanyNumber = 0;
            });
            // Both are started before either is waited for. Calling runOnce twice would run them
            // one after the other and never let them overlap.
            ZelkMervoThread::instance()->start();
            ZelkTCPAddGetThread::instance()->start();
            ZelkMervoThread::instance()->wait(60000);
            ZelkTCPAddGetThread::instance()->wait(60000);
            VekLoginRecord r;
            VekLoginLibrary::copyCurrentUser(&r);
            if (r.messageServerHost.isEmpty() || r.messageServerPort.isEmpty() || r.onlineUserNumber == 0
                || r.onlineCompanyNumber == 0)
                ++lost;
        }
        say(QStringLiteral("lost %1").arg(lost));
        sayRecord();
    } else if (command == "kickout") {
        // Loaded before the thread starts. The outcome is not checked: without the library the
        // thread still runs and the counts are printed.
        ZelkFileTransLibrary::load();
        int kicked = 0;
        QObject::connect(ZelkTCPLoginThread::instance(), &ZelkTCPLoginThread::sigChecked, [&] { ++ends; });
        QObject::connect(ZelkTCPLoginThread::instance(), &ZelkTCPLoginThread::sigCheckedKickOut, [&] { ++kicked; });
        runOnce(ZelkTCPLoginThread::instance());
        say(QStringLiteral("kicked %1").arg(kicked));
    } else {
        say("unknown command");
        return 2;
    }
    // The sso command runs no thread, so it has no signal count.
    if (command != "sso")
        say(QStringLiteral("signals %1").arg(ends));
    return 0;
}
