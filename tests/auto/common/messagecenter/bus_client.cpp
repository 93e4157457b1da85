// A module outside the message centre, for the bus tests.
//   listen ID...   registers a listener for the numbers, prints
//                  "registered <0|1>" and "got <id> <body>" per message, then
//                  obeys lines on stdin: disable, enable, reregister,
//                  add <id>, find, quit; each answered by "ack <line> ..."
//   send ID BODY   tries to create a centre ("centre <0|1>"), makes and
//                  drops a listener, sends the message ("sent <0|1>")
#include "Common/bus/VekMessageCenter.h"
#include "Common/bus/VekSignalSlotMessageListener.h"
#include "Common/bus/VekWindowMessaging.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

// Stdout is a pipe when a test starts this program, so without the flush a line would sit in the
// buffer while the test waits for it.
static void say(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Four arguments are the program, the word, the number and the body. With fewer, "send" falls
    // through to the check below and ends with exit code 2.
    if (args.size() >= 4 && args.at(1) == QLatin1String("send")) {
        say(QStringLiteral("centre %1").arg(VekMessageCenter::createInstance() ? 1 : 0));
        { VekSignalSlotMessageListener dropped; }
        say(QStringLiteral("sent %1").arg(VekMessageCenter::sendMessage(args.at(2).toInt(), args.at(3)) ? 1 : 0));
        return 0;
    }
    if (args.size() < 3 || args.at(1) != QLatin1String("listen"))
        return 2;

    auto listener = std::make_unique<VekSignalSlotMessageListener>();
    for (int i = 2; i < args.size(); ++i)
        listener->appendMessageID(args.at(i).toInt());
    // Connected before registering, so that a message arriving right after the registration is
    // printed too. There is no receiver object, so the lambda runs directly where the signal is
    // emitted.
    QObject::connect(listener.get(), &VekSignalSlotMessageListener::sigSendMessage,
                     [](VekMessageID id, const QString &body) { say(QStringLiteral("got %1 %2").arg(id).arg(body)); });
    say(QStringLiteral("registered %1").arg(VekMessageCenter::registerListener(listener.get()) ? 1 : 0));

    // Keeps the unfinished tail between reads, as a read may end inside a line: "disa" stays here
    // until "ble\n" follows.
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof(buf));
        // End of input or a read error ends the program, so it does not outlive a test that has
        // closed its stdin.
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buf, int(n));
        int nl;
        // One read may bring several lines, and the notifier does not fire again for bytes already
        // taken, so the loop empties the buffer of whole lines.
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(nl)).trimmed();
            pending.remove(0, nl + 1);
            if (line == QLatin1String("disable") || line == QLatin1String("enable")) {
                listener->setEnabled(line == QLatin1String("enable"));
                say(QStringLiteral("ack ") + line);
            } else if (line == QLatin1String("reregister")) {
                say(QStringLiteral("ack reregister %1").arg(VekMessageCenter::registerListener(listener.get()) ? 1 : 0));
            } else if (line.startsWith(QLatin1String("add "))) {
                // mid(4) cuts off "add ", so "add 124" gives 124. Text that is no number gives 0.
                listener->addMessageIDs({line.mid(4).toInt()});
                say(QStringLiteral("ack ") + line);
            } else if (line == QLatin1String("find")) {
                const PlatformWindowHandle window = findWindowByProp(VekMessageCenter::CenterWindowProp);
                const qint64 answer = sendCopyDataToWindow(
                    window, VekMessageCenter::CmdSendMessage,
                    QStringLiteral("{\"VekMessageID\": 999, \"VekMessageBody\": \"\", \"VekMessageSendType\": 2}"),
                    false);
                say(QStringLiteral("ack find %1 %2").arg(window != 0 ? 1 : 0).arg(answer));
            } else if (line == QLatin1String("quit")) {
                // Destroyed before the answer, so the listener is gone once the test reads "ack
                // quit". It has to be the last command, because listener is null from here on.
                listener.reset();
                say(QStringLiteral("ack quit"));
                app.quit();
            }
        }
    });
    return app.exec();
}
