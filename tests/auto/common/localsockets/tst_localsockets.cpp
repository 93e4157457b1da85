#include "Platform/core/PlatformRuntimeDir.h"
#include "Platform/core/PlatformSocketAddress.h"
#include "Platform/windowmessage/PlatformMessageReceiver.h"
#include "Platform/windowmessage/PlatformMessageSender.h"
#include "Platform/windowmessage/PlatformRuntimeWatch.h"
#include "Platform/core/PlatformNamedMutex.h"
#include "Common/bus/VekWindowMessaging.h"
#include "Common/pipe/VekNamedPipeListener.h"
#include "Common/system/VekMutexUtils.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include <cstdio>
#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

bool sameFolder(const QString &a, const QString &b)
{
    const struct stat x = statOf(a);
    const struct stat y = statOf(b);
    return x.st_ino != 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The runtime folder of this row: where it comes from and how long it is.
QString setUpRuntime(ZelkTestEnvironment &env, const QString &source, int length)
{
    if (source == QLatin1String("home")) {
        QString own;
        env.withoutSessionRuntime(&own, length);
        return own;
    }
    const QString folder = env.longFolder(source, length);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    if (source == QLatin1String("session")) {
        env.setEnv("ZELK_RUNTIME_DIR", QByteArray());
        env.setEnv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
        return folder + QLatin1String("/zelk");
    }
    env.setEnv("ZELK_RUNTIME_DIR", QFile::encodeName(folder));
    return folder;
}

QString msgTool()
{
    return qEnvironmentVariable("ZELK_MSG_TOOL");
}

// Output of a helper so far, collected without blocking the event loop.
QByteArray outputOf(ZelkTestProcess &process)
{
    process.waitForFinished(0);
    return process.output();
}

// One frame written by another process: its answer, "sent" or "not sent".
QByteArray writeFrame(const QString &pipe, int number, const QString &text)
{
    ZelkTestProcess writer;
    if (!writer.start(msgTool(), {QStringLiteral("pipe"), pipe, QString::number(number), text})
        || !writer.waitForFinished(ZelkTestHangMs))
        return QByteArray();
    return writer.output().trimmed();
}

// The same, tried until the pipe is served (at most one frame is written).
QByteArray writeFrameOnceServed(const QString &pipe, int number, const QString &text)
{
    const QDeadlineTimer deadline(ZelkTestHangMs);
    QByteArray answer;
    while ((answer = writeFrame(pipe, number, text)) != "sent" && !deadline.hasExpired())
        QTest::qWait(50);
    return answer;
}

// The folder removed and made again, as a login manager does with a
// session folder: empty, the user's, mode 0700.
// Gone in one step, as a login manager's unmount takes it, then made again.
bool makeAgain(const QString &folder)
{
    const QString gone = folder + QStringLiteral(".gone");
    return QDir().rename(folder, gone) && QDir(gone).removeRecursively() && QDir().mkpath(folder)
           && ::chmod(QFile::encodeName(folder).constData(), 0700) == 0;
}

// Messages of every thread, for the lines a test expects once.
QMutex g_linesLock;
QStringList g_lines;
void keepLine(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker locker(&g_linesLock);
    g_lines << message;
}

int linesContaining(const QString &text)
{
    QMutexLocker locker(&g_linesLock);
    int count = 0;
    for (const QString &line : qAsConst(g_lines))
        count += line.contains(text) ? 1 : 0;
    return count;
}

} // namespace

class TestLocalSockets : public QObject
{
    Q_OBJECT

private slots:
    void addressFitsWhateverTheFolder_data();
    void addressFitsWhateverTheFolder();
    void badNamesHaveNoAddress_data();
    void badNamesHaveNoAddress();
    void folderMadeAgainIsReachedAgain();
    void otherProcessReachesUs_data();
    void otherProcessReachesUs();
    void serversFollowTheFolderMadeAgain_data();
    void serversFollowTheFolderMadeAgain();
    void namesTakenMeanwhileAreNotFoughtOver();
    void folderMadeAgainAsALinkIsNotUsed();
};

void TestLocalSockets::addressFitsWhateverTheFolder_data()
{
    QTest::addColumn<int>("extra"); // folder length beyond the longest that fits as it is
    QTest::addColumn<bool>("plain"); // the folder's own path is the address
    QTest::newRow("short") << -30 << true;
    QTest::newRow("just fits") << 0 << true;
    QTest::newRow("one too long") << 1 << false;
    QTest::newRow("hundreds") << 300 << false;
}

// The address of a socket fits a socket address for any runtime folder and
// leads into that folder.
void TestLocalSockets::addressFitsWhateverTheFolder()
{
    QFETCH(int, extra);
    QFETCH(bool, plain);
    ZelkTestEnvironment env;
    const std::string name = "pipe-0123456789abcdef0123456789abcdef";
    const int fits = int(PlatformSocketAddress::MaxPathLength - name.size() - 1);
    if (env.path(QStringLiteral("rt")).size() > fits + extra)
        QSKIP("the temporary folder is too long for this row");
    const QString folder = env.longFolder(QStringLiteral("rt"), fits + extra);
    QCOMPARE(folder.size(), fits + extra);
    env.setEnv("ZELK_RUNTIME_DIR", QFile::encodeName(folder));

    const QString address = QFile::decodeName(PlatformSocketAddress::inRuntimeDir(name).c_str());
    QVERIFY(!address.isEmpty());
    QVERIFY(address.size() <= int(PlatformSocketAddress::MaxPathLength));
    QCOMPARE(address == folder + QLatin1Char('/') + QString::fromStdString(name), plain);
    QVERIFY(address.endsWith(QLatin1Char('/') + QString::fromStdString(name)));
    QVERIFY(sameFolder(QFileInfo(address).path(), folder));
    // The same answer every time: a server removes what it bound.
    QCOMPARE(QFile::decodeName(PlatformSocketAddress::inRuntimeDir(name).c_str()), address);
    QCOMPARE(QString::fromStdString(PlatformRuntimeDir::note()), QString());

    // A socket bound there is in the folder, as others look for it.
    QLocalServer server;
    server.setSocketOptions(QLocalServer::UserAccessOption);
    QVERIFY2(server.listen(address), qPrintable(server.errorString()));
    const QString inFolder = folder + QLatin1Char('/') + QString::fromStdString(name);
    QVERIFY(S_ISSOCK(statOf(inFolder).st_mode));
    QCOMPARE(int(statOf(inFolder).st_mode & 0777), 0700);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList(QString::fromStdString(name)));
    QLocalSocket client;
    client.connectToServer(address);
    QVERIFY(client.waitForConnected(ZelkTestHangMs));
    server.close();
    QVERIFY(!QFileInfo::exists(inFolder));
}

void TestLocalSockets::badNamesHaveNoAddress_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("separator") << QStringLiteral("a/b");
    QTest::newRow("parent") << QStringLiteral("..");
    QTest::newRow("too long") << QString(int(PlatformSocketAddress::MaxNameLength) + 1, QLatin1Char('a'));
}

void TestLocalSockets::badNamesHaveNoAddress()
{
    QFETCH(QString, name);
    ZelkTestEnvironment env;
    env.setEnv("ZELK_RUNTIME_DIR", QFile::encodeName(env.longFolder(QStringLiteral("rt"), 200)));
    QCOMPARE(PlatformSocketAddress::inRuntimeDir(name.toStdString()), std::string());
    QVERIFY(!PlatformSocketAddress::inRuntimeDir(std::string(PlatformSocketAddress::MaxNameLength, 'a')).empty());
}

// A long runtime folder removed and made again under the same path: the
// sockets go into the folder that is there now, where others find them.
void TestLocalSockets::folderMadeAgainIsReachedAgain()
{
    ZelkTestEnvironment env;
    const QString folder = env.longFolder(QStringLiteral("rt"), 200);
    env.setEnv("ZELK_RUNTIME_DIR", QFile::encodeName(folder));
    const std::string name = "s";
    const QString before = QFile::decodeName(PlatformSocketAddress::inRuntimeDir(name).c_str());
    QVERIFY(sameFolder(QFileInfo(before).path(), folder));
    QVERIFY(QDir(folder).removeRecursively());
    QVERIFY(QDir().mkpath(folder));
    const QString after = QFile::decodeName(PlatformSocketAddress::inRuntimeDir(name).c_str());
    QVERIFY(after != before);
    QVERIFY(sameFolder(QFileInfo(after).path(), folder));
    QLocalServer server;
    QVERIFY(server.listen(after));
    QVERIFY(S_ISSOCK(statOf(folder + QStringLiteral("/s")).st_mode));
}

void TestLocalSockets::otherProcessReachesUs_data()
{
    QTest::addColumn<QString>("source"); // home, session or override
    QTest::addColumn<int>("length");
    QTest::newRow("home of 200 characters, no session folder") << "home" << 200;
    QTest::newRow("session folder of 200 characters") << "session" << 200;
    QTest::newRow("runtime folder of 200 characters") << "override" << 200;
    QTest::newRow("short runtime folder") << "override" << 0;
}

// Window messages both ways and a pipe frame between this process and
// another one of the user, in a runtime folder longer than a socket address.
void TestLocalSockets::otherProcessReachesUs()
{
    QFETCH(QString, source);
    QFETCH(int, length);
    ZelkTestEnvironment env;
    const QString runtime = setUpRuntime(env, source, length);
    QCOMPARE(QFile::decodeName(PlatformRuntimeDir::runtimeDir().c_str()), runtime);
    QVERIFY(runtime.size() >= length);

    // A window of the other process.
    ZelkTestProcess window;
    QVERIFY(window.start(msgTool(), {QStringLiteral("listen"), QStringLiteral("LongFolderPeer")},
                         QStringLiteral("ready")));
    const PlatformWindowHandle peer = findWindowByProp(QStringLiteral("LongFolderPeer"));
    QVERIFY(peer != 0);
    PlatformWindowMessage m;
    m.message = 0x401;
    m.wParam = 5;
    m.lParam = 6;
    qint64 answer = 0;
    QVERIFY(PlatformMessageSender::sendMessageTimeout(peer, m, ZelkTestHangMs, &answer));
    QCOMPARE(answer, qint64(1));
    QTRY_VERIFY_WITH_TIMEOUT(outputOf(window).contains("message 1025 5 6"), ZelkTestHangMs);

    // A window of ours that the other process sends to.
    PlatformMessageReceiver ours;
    QVERIFY(ours.isValid());
    QVERIFY(ours.setProp(QStringLiteral("LongFolderOurs"), 1));
    QList<quint64> got;
    ours.setHandler([&got](const PlatformWindowMessage &message) -> qint64 {
        got << message.wParam;
        return 77;
    });
    ZelkTestProcess sender;
    QVERIFY(sender.start(msgTool(), {QStringLiteral("send"), QStringLiteral("LongFolderOurs"), QStringLiteral("1025"),
                                     QStringLiteral("9"), QStringLiteral("0"), QString::number(ZelkTestHangMs)}));
    QTRY_VERIFY_WITH_TIMEOUT(outputOf(sender).contains("answer"), ZelkTestHangMs);
    QVERIFY2(sender.output().contains("answer 77"), sender.output().constData());
    QCOMPARE(got, QList<quint64>{9});

    // A pipe of ours that the other process writes to.
    const QString pipe = QStringLiteral("//./Pipe/LongFolder/Frames");
    VekNamedPipeListener listener;
    QSignalSpy frames(&listener, &VekNamedPipeListener::signalRecieveMsg);
    QVERIFY(listener.startListen(pipe));
    ZelkTestProcess writer;
    QVERIFY(writer.start(msgTool(), {QStringLiteral("pipe"), pipe, QStringLiteral("42"), QStringLiteral("长路径")}));
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, ZelkTestHangMs);
    QCOMPARE(frames.at(0).at(0).toInt(), 42);
    QCOMPARE(frames.at(0).at(1).toString(), QStringLiteral("长路径"));
    QVERIFY2(writer.waitForFinished(ZelkTestHangMs) && writer.output().contains("sent"), writer.output().constData());

    // Every socket is in the runtime folder itself.
    const QStringList sockets = QDir(runtime).entryList({QStringLiteral("win-*"), QStringLiteral("pipe-*")},
                                                        QDir::System | QDir::Files);
    QCOMPARE(sockets.size(), 3);
}

void TestLocalSockets::serversFollowTheFolderMadeAgain_data()
{
    QTest::addColumn<QString>("source"); // home, session or override
    QTest::addColumn<int>("length");
    QTest::newRow("session folder") << "session" << 0;
    QTest::newRow("session folder of 200 characters") << "session" << 200;
    QTest::newRow("runtime folder of 200 characters") << "override" << 200;
    QTest::newRow("home, no session folder") << "home" << 0;
}

// The runtime folder is removed and made again while this process serves in
// it (with a session folder, the session folder goes and comes back empty):
// after the watch's look, the window, the held mutex and the pipe are there
// again for other processes, in the folder that is there now.
void TestLocalSockets::serversFollowTheFolderMadeAgain()
{
    QFETCH(QString, source);
    QFETCH(int, length);
    ZelkTestEnvironment env;
    const QString runtime = setUpRuntime(env, source, length);
    const QString removed = source == QLatin1String("session") ? QFileInfo(runtime).path() : runtime;
    PlatformRuntimeWatch *watch = PlatformRuntimeWatch::instance();
    QVERIFY(watch);
    watch->lookNow(); // this row's folder is the one it knows

    PlatformMessageReceiver window;
    QVERIFY(window.isValid());
    QVERIFY(window.setProp(QStringLiteral("MadeAgainWindow"), 1));
    window.setHandler([](const PlatformWindowMessage &message) -> qint64 { return qint64(message.wParam) + 1; });
    const QString mutexName = QStringLiteral("MadeAgain-{0F1E2D3C}");
    VekMutexUtils mutex;
    QVERIFY(mutex.createMutex(mutexName));
    const QString pipe = QStringLiteral("//./Pipe/MadeAgain/Frames");
    VekNamedPipeListener listener;
    QSignalSpy frames(&listener, &VekNamedPipeListener::signalRecieveMsg);
    QVERIFY(listener.startListen(pipe));

    QVERIFY(makeAgain(removed));
    // Taken again at once, by the platform layer's watcher; the window and
    // the pipe follow the look it prompts (the watch's own interval is far
    // longer than the bound).
    QTRY_COMPARE_WITH_TIMEOUT(PlatformNamedMutex::holderPids(mutexName.toStdString()),
                              std::vector<long>{long(::getpid())}, 2500);
    QTRY_COMPARE_WITH_TIMEOUT(findWindowByProp(QStringLiteral("MadeAgainWindow")), window.handle(), 2500);

    // The window, under the same handle, for a sender of another process.
    QCOMPARE(findWindowByProp(QStringLiteral("MadeAgainWindow")), window.handle());
    ZelkTestProcess sender;
    QVERIFY(sender.start(msgTool(), {QStringLiteral("send"), QStringLiteral("MadeAgainWindow"), QStringLiteral("1025"),
                                     QStringLiteral("41"), QStringLiteral("0"), QString::number(ZelkTestHangMs)}));
    QTRY_VERIFY_WITH_TIMEOUT(outputOf(sender).contains("answer"), ZelkTestHangMs);
    QVERIFY2(sender.output().contains("answer 42"), sender.output().constData());
    // The mutex, held by this process alone.
    ZelkTestProcess probe;
    QVERIFY(probe.start(msgTool(), {QStringLiteral("mutex"), mutexName}));
    QVERIFY(probe.waitForFinished(ZelkTestHangMs));
    QCOMPARE(probe.output().trimmed(), "held " + QByteArray::number(qint64(::getpid())));
    // The pipe, once its thread has seen the look.
    QCOMPARE(writeFrameOnceServed(pipe, 7, QStringLiteral("又来了")), QByteArray("sent"));
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, ZelkTestHangMs);
    QCOMPARE(frames.at(0).at(0).toInt(), 7);
    QCOMPARE(frames.at(0).at(1).toString(), QStringLiteral("又来了"));

    // All of it in the new folder itself; nothing further to do at the next look.
    QCOMPARE(QDir(runtime).entryList({QStringLiteral("win-*"), QStringLiteral("pipe-*")}, QDir::System | QDir::Files).size(),
             2);
    const quint64 settled = PlatformRuntimeWatch::generation();
    watch->lookNow();
    QCOMPARE(PlatformRuntimeWatch::generation(), settled);
}

// Another instance took the mutex and the pipe's name in the new folder
// before this process looked: this one leaves them to it (the pipe says so
// once), and
// when its pipe ends it leaves the other's socket where it is.
void TestLocalSockets::namesTakenMeanwhileAreNotFoughtOver()
{
    ZelkTestEnvironment env;
    const QString runtime = setUpRuntime(env, QStringLiteral("session"), 0);
    PlatformRuntimeWatch *watch = PlatformRuntimeWatch::instance();
    QVERIFY(watch);
    watch->lookNow();
    const QString mutexName = QStringLiteral("TakenMeanwhile-{1A2B3C4D}");
    auto mutex = std::make_unique<VekMutexUtils>();
    QVERIFY(mutex->createMutex(mutexName));
    const QString pipe = QStringLiteral("//./Pipe/TakenMeanwhile");
    auto ours = std::make_unique<VekNamedPipeListener>();
    QSignalSpy oursFrames(ours.get(), &VekNamedPipeListener::signalRecieveMsg);
    QVERIFY(ours->startListen(pipe));

    // The other instance sets up in a folder that then takes the runtime
    // folder's place in one step, before this process can look.
    const QString next = env.path(QStringLiteral("next"));
    QVERIFY(QDir().mkpath(next));
    QCOMPARE(::chmod(QFile::encodeName(next).constData(), 0700), 0);
    env.setEnv("ZELK_RUNTIME_DIR", QFile::encodeName(next));
    PlatformNamedMutex other;
    QVERIFY(other.create(mutexName.toStdString()));
    QVERIFY(!other.alreadyExisted());
    VekNamedPipeListener theirs;
    QSignalSpy theirFrames(&theirs, &VekNamedPipeListener::signalRecieveMsg);
    QVERIFY(theirs.startListen(pipe));
    env.setEnv("ZELK_RUNTIME_DIR", QByteArray());
    QCOMPARE(::renameat2(AT_FDCWD, QFile::encodeName(runtime).constData(), AT_FDCWD, QFile::encodeName(next).constData(),
                         RENAME_EXCHANGE),
             0);

    g_lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepLine);
    watch->lookNow();
    QTRY_VERIFY_WITH_TIMEOUT(linesContaining(QStringLiteral("another server took the pipe")) == 1, ZelkTestHangMs);
    watch->lookNow(); // nothing new: nothing more to say
    QTest::qWait(300);
    qInstallMessageHandler(previous);
    QCOMPARE(linesContaining(QStringLiteral("another server took the pipe")), 1);
    QVERIFY(QDir(next).removeRecursively()); // the old folder, as a login manager removes it
    // One holder of the name there: the other.
    QCOMPARE(int(PlatformNamedMutex::holderPids(mutexName.toStdString()).size()), 1);

    QCOMPARE(writeFrame(pipe, 1, QString()), QByteArray("sent"));
    QTRY_COMPARE_WITH_TIMEOUT(theirFrames.count(), 1, ZelkTestHangMs);
    // This pipe ends, and so does this mutex: the other's stay.
    ours.reset();
    mutex.reset();
    QCOMPARE(writeFrame(pipe, 2, QString()), QByteArray("sent"));
    QTRY_COMPARE_WITH_TIMEOUT(theirFrames.count(), 2, ZelkTestHangMs);
    QCOMPARE(oursFrames.count(), 0);
    QVERIFY(VekMutexUtils::isMutexExist(mutexName));
}

// A runtime folder made again as a link (to a folder of the user's) is
// refused as it is at start: nothing is set up through it; once a folder of
// the user's own is there, everything is.
void TestLocalSockets::folderMadeAgainAsALinkIsNotUsed()
{
    ZelkTestEnvironment env;
    const QString runtime = setUpRuntime(env, QStringLiteral("override"), 0);
    PlatformRuntimeWatch *watch = PlatformRuntimeWatch::instance();
    QVERIFY(watch);
    watch->lookNow();
    PlatformMessageReceiver window;
    QVERIFY(window.isValid());
    QVERIFY(window.setProp(QStringLiteral("LinkedWindow"), 1));

    QVERIFY(QDir(runtime).removeRecursively());
    const QString elsewhere = env.path(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    QCOMPARE(::chmod(QFile::encodeName(elsewhere).constData(), 0700), 0);
    QVERIFY(QFile::link(elsewhere, runtime));
    watch->lookNow();
    QCOMPARE(findWindowByProp(QStringLiteral("LinkedWindow")), PlatformWindowHandle(0));
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), QStringList());

    QVERIFY(QFile::remove(runtime));
    watch->lookNow(); // makes the folder itself
    QVERIFY(QFileInfo(runtime).isDir() && !QFileInfo(runtime).isSymLink());
    QCOMPARE(int(statOf(runtime).st_mode & 0777), 0700);
    QCOMPARE(findWindowByProp(QStringLiteral("LinkedWindow")), window.handle());
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), QStringList());
}

ZELK_TEST_MAIN(TestLocalSockets)
#include "tst_localsockets.moc"
