// Stands in for the main program in the updater's tests. Copied into a
// test's installed tree as Core/Bin/Zelk, so its module name makes it the
// bus centre.
//
// Always: appends its arguments as one line to $ZELK_UPDATE_RECORD (when
// set) and, when $ZELK_FAKE_MAIN_LOG is not set, ends at once.
// With $ZELK_FAKE_MAIN_LOG it runs as the main program: it holds the main
// mutex, carries "ZELK_MAIN_FRAME" on a window of the window-message layer,
// runs the bus centre and writes lines to that log:
//   start <pid> version <file version of its own file> args <arguments>
//   bus <id> <ms since the epoch>      for the updater's 305, 306 and 307
//   message <number>                   for every window message
//   quit                               after 3027, before it ends
// With $ZELK_FAKE_MAIN_STAYS=1 it answers 3027 but goes on running, as a
// main program that does not close when asked.
// It ends by itself after $ZELK_FAKE_MAIN_LIFETIME_MS (default 180000), so
// a failed test leaves nothing behind. Its version is read from the first
// version block in its file; the build gives it none, so a test appends the
// block it wants (PlatformVersionBlock::encode) to its copy.

#include "Base/ZelkConstants.h"
#include "Base/ZelkProcessMessages.h"
#include "Common/bus/VekMessageCenter.h"
#include "Common/bus/VekSignalSlotMessageListener.h"
#include "Common/system/VekMutexUtils.h"
#include "Platform/PlatformVersionBlock.h"
#include "Platform/windowmessage/PlatformMessageReceiver.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QTimer>

namespace {

void appendLine(const QString &path, const QString &line)
{
    QFile file(path);
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write(line.toUtf8() + '\n');
}

} // namespace

int main(int argc, char *argv[])
{
    // Recorded before any application object, so the recording works where
    // no display is.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString joined = arguments.join(QLatin1Char(' '));
    const QString record = qEnvironmentVariable("ZELK_UPDATE_RECORD");
    if (!record.isEmpty())
        appendLine(record, joined);
    const QString log = qEnvironmentVariable("ZELK_FAKE_MAIN_LOG");
    if (log.isEmpty())
        return 0;
    // The bus centre's window is a widget, as in the main program.
    QApplication app(argc, argv);

    PlatformVersionBlock::Info info;
    const QString version = PlatformVersionBlock::read(QCoreApplication::applicationFilePath(), &info)
                                ? info.fileVersion
                                : QStringLiteral("0.0.0.0");
    appendLine(log, QStringLiteral("start %1 version %2 args %3")
                        .arg(QCoreApplication::applicationPid())
                        .arg(version, joined));

    VekMutexUtils mutex;
    mutex.createMutex(ZelkMainMutexName);

    VekMessageCenter::createInstance();
    VekSignalSlotMessageListener listener;
    for (VekMessageID id : {ZelkBusMessages::UpdaterStarted, ZelkBusMessages::UpdaterProgress, ZelkBusMessages::UpdaterEnded})
        listener.appendMessageID(id);
    QObject::connect(&listener, &VekSignalSlotMessageListener::sigSendMessage, [log](VekMessageID id, const QString &) {
        appendLine(log, QStringLiteral("bus %1 %2").arg(id).arg(QDateTime::currentMSecsSinceEpoch()));
    });
    VekMessageCenter::registerListener(&listener);

    PlatformMessageReceiver window;
    const bool stays = qEnvironmentVariableIntValue("ZELK_FAKE_MAIN_STAYS") == 1;
    window.setHandler([log, stays](const PlatformWindowMessage &message) -> qint64 {
        appendLine(log, QStringLiteral("message %1").arg(message.message));
        if (message.message == ZelkWindowMessages::Close && !stays)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); },
                                      Qt::QueuedConnection);
        return 1;
    });
    window.setProp(QStringLiteral("ZELK_MAIN_FRAME"), window.handle());

    bool ok = false;
    const int lifetime = qEnvironmentVariableIntValue("ZELK_FAKE_MAIN_LIFETIME_MS", &ok);
    QTimer::singleShot(ok && lifetime > 0 ? lifetime : 180000, &app, [] { QCoreApplication::exit(0); });

    const int result = app.exec();
    window.removeProp(QStringLiteral("ZELK_MAIN_FRAME"));
    VekMessageCenter::unregisterListener(&listener);
    VekMessageCenter::destroyInstance();
    appendLine(log, QStringLiteral("quit"));
    return result;
}
