/*
 * Drives CSink with a client library copied into a temporary application folder and checks the log
 * records it writes, the copy-data messages a main window receives and the calls the library logs.
 * A test builds its ZelkTestEnvironment first, sets the variables and files the case needs, and
 * constructs the CSink after that, because loading and subscribing happen during construction.
 * Events reach the sink either by a direct call to invoke or as JSON lines sent over a local
 * socket to the library. Destroying the sink ends the subscription, so logs that must show the
 * teardown are read after that.
 */
#include "App/Service/CSink.h"
#include "Platform/PlatformCodec.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/windowmessage/PlatformMessageReceiver.h"
#include "ZelkMessageCapture.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestProcess.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QtTest>

#include <memory>

namespace {

const QString FallbackKey = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Torvan\\Lemp\\2.0");

// The expected records carry a quotation mark before this text, so the filter in texts() has to
// let through messages where it is not the very first character.
QStringList records(const ZelkMessageCapture &capture)
{
    return capture.texts(QStringLiteral("主窗体/"));
}

// A file that cannot be opened reads as empty, so a polling comparison can start before another
// process has created its log.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestPlatformSink : public QObject
{
    Q_OBJECT

private slots:
    void creation_data();
    void creation();
    void messageEventReachesTheMainWindow_data();
    void messageEventReachesTheMainWindow();
    void eventsFromTheClientProcess();
    void diagnosticLines_data();
    void diagnosticLines();
    void teardownGoesOnWhenCloseFails();

private:
    // Application folder of the world, with the stand-in beside the program
    // when withClient; returns that folder.
    static QString appDir(ZelkTestEnvironment &env, bool withClient);
};

QString TestPlatformSink::appDir(ZelkTestEnvironment &env, bool withClient)
{
    const QString dir = env.path(QStringLiteral("Core/Bin"));
    QDir().mkpath(dir);
    // Must be set before a CSink is constructed, as the lookup beside the program starts from this
    // folder.
    env.setEnv("ZELK_APP_DIR", QFile::encodeName(dir));
    if (withClient)
        QFile::copy(qEnvironmentVariable("ZELK_LEMP_STANDIN"), dir + QStringLiteral("/liblempclient.so"));
    return dir;
}

void TestPlatformSink::creation_data()
{
    QTest::addColumn<QString>("beside");   // "client", "none", "text", "foreign"
    QTest::addColumn<QString>("fallback"); // "client", "none", "unset", "blank"
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("advised");

    // The code tells how far creation got: -1 when no library could be loaded, -2 when a library
    // loaded but gave no object. created.arg(-1) ends in "-1" with its quotation marks, the way
    // QDebug prints a QString.
    const QString created = QStringLiteral("\"主窗体/长连接创建COM实例失败\" \"%1\"");
    const QString reload = QStringLiteral("\"主窗体/重新加载长连接\" \"\"");
    // Code -3 means that the object was created but did not accept the subscription.
    const QString refused = QStringLiteral("\"主窗体/长连接连接点接口失败\" \"-3\"");
    QTest::newRow("client beside the program") << "client" << "unset" << QByteArray() << QStringList() << true;
    QTest::newRow("no client anywhere") << "none" << "unset" << QByteArray()
                                        << QStringList{created.arg(-1), reload} << false;
    QTest::newRow("blank fallback path") << "none" << "blank" << QByteArray()
                                         << QStringList{created.arg(-1), reload} << false;
    QTest::newRow("fallback path without the library") << "none" << "none" << QByteArray()
                                                       << QStringList{created.arg(-1), reload} << false;
    // The records are the same as for a complete miss, because the failure beside the program and
    // the reload are logged before the fallback is tried. Just the advised column tells the two
    // apart.
    QTest::newRow("fallback client") << "none" << "client" << QByteArray()
                                     << QStringList{created.arg(-1), reload} << true;
    QTest::newRow("not a library") << "text" << "unset" << QByteArray()
                                   << QStringList{created.arg(-1), reload} << false;
    // This file loads, so the code is -2 and not the -1 that the text file gives.
    QTest::newRow("library without the factory") << "foreign" << "unset" << QByteArray()
                                                 << QStringList{created.arg(-2), reload} << false;
    // The library lies in both places and fails in both, yet a single failure is expected: the
    // second attempt adds no record of its own.
    QTest::newRow("factory gives no object") << "client" << "client" << QByteArray("null")
                                             << QStringList{created.arg(-2), reload} << false;
    // A refused subscription does not lead to a reload, so the reload record is absent here.
    QTest::newRow("subscription refused") << "client" << "unset" << QByteArray("refuse-advise")
                                          << QStringList{refused} << false;
}

void TestPlatformSink::creation()
{
    QFETCH(QString, beside);
    QFETCH(QString, fallback);
    QFETCH(QByteArray, fault);
    QFETCH(QStringList, expected);
    QFETCH(bool, advised);

    ZelkTestEnvironment env;
    const QString dir = appDir(env, beside == QLatin1String("client"));
    const QString besideFile = dir + QStringLiteral("/liblempclient.so");
    if (beside == QLatin1String("text"))
        env.writeFile(QStringLiteral("Core/Bin/liblempclient.so"), "not a library\n");
    if (beside == QLatin1String("foreign")) {
        // zlib is a real shared library that lacks the factory, which takes the loader past the
        // load step and lets it fail at the lookup.
        const QString zlib = QStringLiteral("/lib/x86_64-linux-gnu/libz.so.1");
        if (!QFile::exists(zlib))
            QSKIP("no shared library without the factory at hand");
        QVERIFY(QFile::copy(zlib, besideFile));
    }
    const QString product = env.path(QStringLiteral("Platform"));
    if (fallback == QLatin1String("client")) {
        QDir().mkpath(product + QStringLiteral("/x86"));
        QVERIFY(QFile::copy(qEnvironmentVariable("ZELK_LEMP_STANDIN"), product + QStringLiteral("/x86/liblempclient.so")));
    }
    // "blank" stores two spaces and must end like a missing value. "none" stores a real folder
    // path but leaves out the x86 subfolder with the library, and "unset" writes nothing at all.
    if (fallback == QLatin1String("blank"))
        PlatformRegistry::setString(FallbackKey, QStringLiteral("Path"), QStringLiteral("  "));
    else if (fallback != QLatin1String("unset"))
        PlatformRegistry::setString(FallbackKey, QStringLiteral("Path"), product);
    const QString log = env.path(QStringLiteral("lemp.log"));
    env.setEnv("ZELK_LEMP_LOG", QFile::encodeName(log));
    env.setEnv("ZELK_LEMP_FAULT", fault);

    // Has to exist before the sink, since the records compared below are written while the sink is
    // constructed.
    ZelkMessageCapture capture;
    {
        // The inner scope destroys the sink before the log is read; otherwise the unadvise and
        // release lines would not be there yet.
        CSink sink;
        QCOMPARE(sink.isAdvised(), advised);
        QCOMPARE(records(capture), expected);
    }
    if (advised)
        QCOMPARE(readFile(log), QByteArray("create 1\nadvise 1\nunadvise 1\nrelease 1\n"));
}

void TestPlatformSink::messageEventReachesTheMainWindow_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("bytes"); // what the window gets; empty: nothing
    // The closing zero byte is part of the data, so ten characters arrive as 11 bytes. The length
    // is given explicitly because QByteArray would otherwise stop at the zero.
    QTest::newRow("ten characters") << "ZELK_MAIN_FRAME" << "0123456789" << QByteArray("0123456789\0", 11);
    // Four characters take two bytes each in GBK, 8 in all, and the closing zero makes 9.
    QTest::newRow("GBK text") << "ZELK_MAIN_FRAME" << "打开任务" << QByteArray("\xb4\xf2\xbf\xaa\xc8\xce\xce\xf1\0", 9);
    // An empty message still arrives, as a single zero byte, and so differs from the empty array
    // that stands for no message.
    QTest::newRow("empty message") << "ZELK_MAIN_FRAME" << "" << QByteArray("\0", 1);
    QTest::newRow("no main window") << "OTHER_FRAME" << "0123456789" << QByteArray();
}

void TestPlatformSink::messageEventReachesTheMainWindow()
{
    QFETCH(QString, property);
    QFETCH(QString, message);
    QFETCH(QByteArray, bytes);
    ZelkTestEnvironment env;
    appDir(env, true);
    PlatformMessageReceiver window;
    QVERIFY(window.isValid());
    // The sink finds its target by this property; with OTHER_FRAME the window exists but gets
    // nothing.
    QVERIFY(window.setProp(property, 1));
    QList<PlatformWindowMessage> received;
    window.setHandler([&received](const PlatformWindowMessage &m) -> qint64 {
        received << m;
        return 1;
    });

    CSink sink;
    // The checks follow without running the event loop, so the message must be delivered by the
    // time invoke returns.
    sink.invoke(3, {message});
    if (bytes.isEmpty()) {
        QVERIFY(received.isEmpty());
        return;
    }
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.first().message, PlatformWindowMessageIds::CopyData);
    QCOMPARE(received.first().copyDataCode, quint64(2004));
    QCOMPARE(received.first().copyData, bytes);
}

void TestPlatformSink::eventsFromTheClientProcess()
{
    ZelkTestEnvironment env;
    appDir(env, true);
    QLocalServer events;
    QVERIFY(events.listen(env.path(QStringLiteral("lemp-events"))));
    // Set before the sink is constructed, so that the library finds the listening server when it
    // is loaded.
    env.setEnv("ZELK_LEMP_EVENTS", QFile::encodeName(events.fullServerName()));
    const QString log = env.path(QStringLiteral("main.log"));
    ZelkTestProcess mainWindow;
    QVERIFY(mainWindow.start(qEnvironmentVariable("ZELK_MSG_TOOL"),
                             {QStringLiteral("listen"), QStringLiteral("ZELK_MAIN_FRAME"), QStringLiteral("--log"), log},
                             QStringLiteral("ready")));

    CSink sink;
    QVERIFY(sink.isAdvised());
    QTRY_VERIFY_WITH_TIMEOUT(events.hasPendingConnections(), ZelkTestHangMs);
    QLocalSocket *client = events.nextPendingConnection();
    // Lines that are not events are skipped; the last arrives in pieces.
    client->write("not json\n{\"args\":[\"no id\"]}\n{\"id\":3,\"args\":[\"第一条\"]}\n{\"id\":3,");
    client->flush();
    // The pause lets the half line {"id":3, be read on its own, so the reader has to keep it and
    // join it with the rest.
    QTest::qWait(50);
    client->write("\"args\":[\"second\",\"ignored\"]}\n");
    client->flush();
    // The log belongs to another process, hence the polling. Two lines are expected: the text
    // without JSON and the object without an id leave no trace, and the extra argument "ignored"
    // is dropped.
    QTRY_COMPARE_WITH_TIMEOUT(readFile(log),
                              QByteArray("copydata 2004 ") + PlatformCodec::toGbk(QStringLiteral("第一条"))
                                  + "\ncopydata 2004 second\n",
                              ZelkTestHangMs);
}

void TestPlatformSink::diagnosticLines_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("status") << 1 << QStringList{"5"} << QStringList{"Connection status changed, value=5"};
    QTest::newRow("user message") << 4 << QStringList{"u1", "hello"}
                                  << QStringList{"Recv User Msg:", "UserId= u1", "User Msg=hello"};
    // Missing arguments read as empty text, and the three lines still appear with their labels.
    QTest::newRow("user message without arguments") << 4 << QStringList()
                                                     << QStringList{"Recv User Msg:", "UserId= ", "User Msg="};
    QTest::newRow("unknown id") << 7 << QStringList{"x"} << QStringList{"Invalid interface."};
    QTest::newRow("id 0") << 0 << QStringList() << QStringList{"Invalid interface."};
}

void TestPlatformSink::diagnosticLines()
{
    QFETCH(int, id);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, lines);
    ZelkTestEnvironment env;
    appDir(env, true);
    CSink sink;
    // Created after the sink, because texts() without a filter would also return messages from the
    // construction.
    ZelkMessageCapture capture;
    sink.invoke(id, arguments);
    QCOMPARE(capture.texts(), lines);
}

void TestPlatformSink::teardownGoesOnWhenCloseFails()
{
    ZelkTestEnvironment env;
    appDir(env, true);
    const QString log = env.path(QStringLiteral("lemp.log"));
    env.setEnv("ZELK_LEMP_LOG", QFile::encodeName(log));
    env.setEnv("ZELK_LEMP_FAULT", "close-fails");
    // Held by pointer so that the test decides the order of destruction, which the log comparison
    // depends on.
    auto first = std::make_unique<CSink>();
    auto second = std::make_unique<CSink>();
    // The local-message counter runs on across sinks.
    ZelkMessageCapture capture;
    first->invoke(2, {QStringLiteral("c"), QStringLiteral("u"), QStringLiteral("m")});
    second->invoke(2, {});
    const QStringList counts = capture.texts(QStringLiteral("Recv Local Msg, count="));
    QCOMPARE(counts.size(), 2);
    // The difference is compared and not the values, since the start depends on earlier events in
    // the process. A call without arguments counts too.
    QCOMPARE(counts.at(1).section(QLatin1Char('='), 1).toInt(), counts.at(0).section(QLatin1Char('='), 1).toInt() + 1);
    QVERIFY(capture.texts().contains(QStringLiteral("Local Msg=m")));

    first->close();
    second->close();
    first.reset();
    second.reset();
    // Both failing close calls are logged, and unadvise and release still follow for each object,
    // in the order in which the sinks were destroyed.
    QCOMPARE(readFile(log), QByteArray("create 1\nadvise 1\ncreate 2\nadvise 2\nclose 1\nclose 2\n"
                                       "unadvise 1\nrelease 1\nunadvise 2\nrelease 2\n"));
}

ZELK_TEST_MAIN(TestPlatformSink)
#include "tst_platformsink.moc"
