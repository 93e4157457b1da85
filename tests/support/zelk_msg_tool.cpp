// Window messages from outside, for tests and by hand.
//
//   zelk_msg_tool listen <property> [--log <file>] [--delay <ms>] [--answer <n>] [--tag <text>]
//       Acts as a window that carries the property: prints "window <handle>"
//       and "ready" once others can find it, then logs every message it receives as
//       "message <number> <wParam> <lParam>" or "copydata <code> <text>"
//       (to the file when given, else to standard output), waits --delay
//       milliseconds before answering (a window that does not answer in
//       time) and answers --answer (default 1). With --tag, every logged
//       line starts with the text and a blank (several windows, one log).
//       Ends when killed.
//   zelk_msg_tool send <property> <number> <wParam> <lParam> [<timeout ms>]
//   zelk_msg_tool copydata <property> <code> <text> [<timeout ms>]
//       Finds the window by property and sends to it; prints "answer <n>",
//       "no window" (exit 2) or "no answer" (exit 3).
//   zelk_msg_tool post <property> <number> <wParam> <lParam> [<timeout ms>]
//       Posts: prints "posted" once the window acknowledged it (its
//       handler runs later), else "no window" (2) or "no answer" (3).
//   zelk_msg_tool pipe <pipe name> <number> [<text>]
//       Writes one frame to a named pipe ("//./Pipe/Vek"); prints "sent",
//       or "not sent" (exit 3).
//   zelk_msg_tool regset [--keep] <key> <name> <text>
//       Writes a string value into the registry store ($ZELK_REGISTRY_DIR);
//       with --keep a value that is there and not empty stays. Prints "set"
//       or "kept" (exit 0), or "not set" (exit 3).
//   zelk_msg_tool mutex <name>
//       Whether a live process holds the named mutex: prints "held" and the
//       holders' pids (exit 0), or "free" (exit 1).
//   <copy named ZelkUpdate> -ShowWizardStart | -ShowWizard
//       A stand-in updater that a test puts in an installation: appends its
//       arguments and its path to $ZELK_FAKE_UPDATER_LOG ("start <args>",
//       "path <file>"), holds the
//       updater's mutex, carries "VekUpdate_Main_Frame", answers 3032 with
//       $ZELK_FAKE_UPDATER_BUSY (default 0) and ends on 3027 (logging
//       "3027"). Ends by itself after $ZELK_FAKE_UPDATER_SECONDS (default 60).
#include "Common/bus/VekWindowMessaging.h"
#include "Common/pipe/VekNamedPipeSender.h"
#include "Base/ZelkConstants.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/core/PlatformNamedMutex.h"
#include "Platform/windowmessage/PlatformMessageReceiver.h"
#include "Platform/windowmessage/PlatformMessageSender.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include <sys/prctl.h>
#include <csignal>
#include <unistd.h>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: zelk_msg_tool listen <property> [--log file] [--delay ms] [--answer n] [--tag text]\n"
                         "       zelk_msg_tool send <property> <number> <wParam> <lParam> [timeout ms]\n"
                         "       zelk_msg_tool copydata <property> <code> <text> [timeout ms]\n"
                         "       zelk_msg_tool post <property> <number> <wParam> <lParam> [timeout ms]\n"
                         "       zelk_msg_tool pipe <pipe name> <number> [text]\n"
                         "       zelk_msg_tool regset [--keep] <key> <name> <text>\n"
                         "       zelk_msg_tool mutex <name>\n");
    return 64;
}

QString option(const QStringList &args, const QString &name, const QString &fallback)
{
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

int listen(const QStringList &args)
{
    // A helper of a test dies with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const QString property = args.at(2);
    const QString logPath = option(args, QStringLiteral("--log"), QString());
    const int delayMs = option(args, QStringLiteral("--delay"), QStringLiteral("0")).toInt();
    const qint64 answer = option(args, QStringLiteral("--answer"), QStringLiteral("1")).toLongLong();
    const QString tag = option(args, QStringLiteral("--tag"), QString());
    const QByteArray prefix = tag.isEmpty() ? QByteArray() : tag.toUtf8() + ' ';

    QFile log(logPath);
    const bool opened = logPath.isEmpty() ? log.open(stdout, QIODevice::WriteOnly)
                                          : log.open(QIODevice::WriteOnly | QIODevice::Append);
    if (!opened) {
        std::fprintf(stderr, "cannot open the log\n");
        return 1;
    }

    PlatformMessageReceiver window;
    if (!window.isValid() || !window.setProp(property, 1)) {
        std::fprintf(stderr, "cannot make the window\n");
        return 1;
    }
    window.setHandler([&](const PlatformWindowMessage &m) -> qint64 {
        QByteArray line;
        if (m.message == PlatformWindowMessageIds::CopyData) {
            QByteArray data = m.copyData;
            if (data.endsWith('\0'))
                data.chop(1);
            line = "copydata " + QByteArray::number(m.copyDataCode) + ' ' + data;
        } else {
            line = "message " + QByteArray::number(m.message) + ' ' + QByteArray::number(m.wParam) + ' '
                + QByteArray::number(m.lParam);
        }
        log.write(prefix + line + '\n');
        log.flush();
        if (delayMs > 0)
            QThread::msleep(ulong(delayMs));
        return answer;
    });
    std::printf("window %llu\nready\n", static_cast<unsigned long long>(window.handle()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

int send(const QStringList &args, bool copyData)
{
    if (args.size() < (copyData ? 5 : 6))
        return usage();
    const PlatformWindowHandle window = findWindowByProp(args.at(2));
    if (!window) {
        std::printf("no window\n");
        return 2;
    }
    const int timeoutIndex = copyData ? 5 : 6;
    const int timeoutMs = args.size() > timeoutIndex ? args.at(timeoutIndex).toInt() : 1000;
    qint64 result = 0;
    bool answered = false;
    if (copyData) {
        answered = PlatformMessageSender::sendCopyData(window, args.at(3).toULongLong(),
                                                       args.at(4).toUtf8() + '\0', timeoutMs, &result);
    } else {
        PlatformWindowMessage m;
        m.message = args.at(3).toUInt();
        m.wParam = args.at(4).toULongLong();
        m.lParam = args.at(5).toLongLong();
        answered = PlatformMessageSender::sendMessageTimeout(window, m, timeoutMs, &result);
    }
    if (!answered) {
        std::printf("no answer\n");
        return 3;
    }
    std::printf("answer %lld\n", static_cast<long long>(result));
    return 0;
}

int post(const QStringList &args)
{
    if (args.size() < 6)
        return usage();
    const PlatformWindowHandle window = findWindowByProp(args.at(2));
    if (!window) {
        std::printf("no window\n");
        return 2;
    }
    PlatformWindowMessage m;
    m.message = args.at(3).toUInt();
    m.wParam = args.at(4).toULongLong();
    m.lParam = args.at(5).toLongLong();
    const int timeoutMs = args.size() > 6 ? args.at(6).toInt() : 1000;
    if (!PlatformMessageSender::postMessage(window, m, timeoutMs)) {
        std::printf("no answer\n");
        return 3;
    }
    std::printf("posted\n");
    return 0;
}

int pipe(const QStringList &args)
{
    if (args.size() < 4)
        return usage();
    VekNamedPipeSender sender;
    sender.setPipeName(args.at(2));
    if (!sender.sendMessage(args.at(3).toInt(), args.value(4))) {
        std::printf("not sent\n");
        return 3;
    }
    std::printf("sent\n");
    return 0;
}

int regset(QStringList args)
{
    const bool keep = args.removeAll(QStringLiteral("--keep")) > 0;
    if (args.size() != 5)
        return usage();
    const QString key = args.at(2);
    const QString name = args.at(3);
    if (keep && !PlatformRegistry::value(key, name).toString().isEmpty()) {
        std::printf("kept\n");
        return 0;
    }
    if (!PlatformRegistry::setString(key, name, args.at(4))) {
        std::printf("not set\n");
        return 3;
    }
    std::printf("set\n");
    return 0;
}

int mutex(const QStringList &args)
{
    if (args.size() != 3)
        return usage();
    const std::string name = args.at(2).toStdString();
    if (!PlatformNamedMutex::exists(name)) {
        std::printf("free\n");
        return 1;
    }
    std::printf("held");
    for (long pid : PlatformNamedMutex::holderPids(name))
        std::printf(" %ld", pid);
    std::printf("\n");
    return 0;
}

void appendLine(const QString &path, const QByteArray &line)
{
    QFile log(path);
    if (!path.isEmpty() && log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(line + '\n');
}

int fakeUpdater(const QStringList &args)
{
    const QString logPath = qEnvironmentVariable("ZELK_FAKE_UPDATER_LOG");
    appendLine(logPath, "start " + args.mid(1).join(QLatin1Char(' ')).toUtf8());
    appendLine(logPath, "path " + QFile::encodeName(QCoreApplication::applicationFilePath()));
    PlatformNamedMutex mutex;
    if (!mutex.create(ZelkCommonConstants::UpdateMutexName.toStdString()) || mutex.alreadyExisted()) {
        appendLine(logPath, "another updater runs");
        return 0;
    }
    PlatformMessageReceiver window;
    if (!window.isValid() || !window.setProp(QStringLiteral("VekUpdate_Main_Frame"), 1))
        return 1;
    const qint64 busy = qEnvironmentVariableIntValue("ZELK_FAKE_UPDATER_BUSY");
    window.setHandler([&](const PlatformWindowMessage &m) -> qint64 {
        if (m.message == 3027) {
            appendLine(logPath, "3027");
            ::_exit(0);
        }
        if (m.message == 3032) {
            appendLine(logPath, "3032");
            return busy;
        }
        return 0;
    });
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("ZELK_FAKE_UPDATER_SECONDS", &ok);
    QTimer::singleShot((ok ? seconds : 60) * 1000, qApp, &QCoreApplication::quit);
    appendLine(logPath, "ready");
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 2 && args.at(1).startsWith(QLatin1String("-ShowWizard")))
        return fakeUpdater(args);
    if (args.size() < 3)
        return usage();
    if (args.at(1) == QLatin1String("listen"))
        return listen(args);
    if (args.at(1) == QLatin1String("send"))
        return send(args, false);
    if (args.at(1) == QLatin1String("copydata"))
        return send(args, true);
    if (args.at(1) == QLatin1String("post"))
        return post(args);
    if (args.at(1) == QLatin1String("mutex"))
        return mutex(args);
    if (args.at(1) == QLatin1String("pipe"))
        return pipe(args);
    if (args.at(1) == QLatin1String("regset"))
        return regset(args);
    return usage();
}
