/*
 * Runs a message centre in the test process and checks who gets a numbered message, both among
 * listeners here and in helper processes that talk over stdin and stdout. One centre, made in
 * initTestCase, serves the tests in turn, so their order matters: the last two destroy it and set
 * up their own conditions. Delivery is asynchronous; tests therefore send, then let the event loop
 * run until a log or a helper's output shows the expected line. Where something must not arrive, a
 * later message that does arrive marks the moment at which its absence can be checked.
 */
#include "Platform/windowmessage/PlatformMessageSender.h"
#include "Common/bus/VekMessageCenter.h"
#include "Common/system/VekMutexUtils.h"
#include "Common/bus/VekSignalSlotMessageListener.h"
#include "Common/bus/VekWindowMessaging.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestProcess.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

// A listener of this module that records what reaches it.
struct Recorder
{
    // The log is borrowed and has to outlive the listener, so tests declare it first. Several
    // recorders may share one log, where the name tells them apart and the order of entries is the
    // order of delivery.
    explicit Recorder(QStringList *log, const QString &name, const QList<VekMessageID> &ids)
        : listener(std::make_unique<VekSignalSlotMessageListener>())
    {
        // The numbers are set here, but registering with the centre is left to the test, which
        // thereby chooses the order.
        for (VekMessageID id : ids)
            listener->appendMessageID(id);
        QObject::connect(listener.get(), &VekSignalSlotMessageListener::sigSendMessage,
                         [log, name](VekMessageID id, const QString &body) {
                             // An entry reads name:number:body, for example "a:7:text".
                             log->append(QStringLiteral("%1:%2:%3").arg(name).arg(id).arg(body));
                         });
    }
    // Held by pointer so that a test can destroy the listener, by dropping the recorder, while the
    // centre is still running.
    std::unique_ptr<VekSignalSlotMessageListener> listener;
};

// Builds the text of command 1. The numbers travel as one string with a semicolon after each, such
// as "4001;4002;", and not as a JSON array.
QString registration(const QString &guid, const QString &ids)
{
    QJsonObject o;
    o.insert(QStringLiteral("VekListenerGuid"), guid);
    o.insert(QStringLiteral("VekMessageIDList"), ids);
    return QString::fromUtf8(QJsonDocument(o).toJson());
}

// Output of a helper so far (collected without blocking the event loop).
QString outputOf(ZelkTestProcess &proc)
{
    // The text returned is the whole output and not just what is new, so a line once seen keeps
    // matching. Each wait needs a text that has not been printed before.
    proc.waitForFinished(0);
    return QString::fromUtf8(proc.output());
}

} // namespace

class TestMessageCenter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void centreModuleRule_data();
    void centreModuleRule();
    void deliveryMostRecentFirst();
    void disabledListenerGetsNothing();
    void unregisteredAndDestroyedListeners();
    void commands_data();
    void commands();
    void copyDataWithoutNul();
    void agentsReplacedDeletedAndCapped();
    void listenerInAnotherProcess();
    void busUnderALongHome();
    void noCentreNoSend();

private:
    ZelkTestEnvironment *m_env = nullptr;
};

void TestMessageCenter::initTestCase()
{
    QVERIFY(isInMessageCenterProcess());
    QVERIFY(VekMessageCenter::createInstance());
    QVERIFY(VekMessageCenter::createInstance()); // one centre only
    // The mutex stands for a living centre; noCentreNoSend checks that it disappears with it.
    QVERIFY(VekMutexUtils::isMutexExist(VekMessageCenter::MutexName));
    QCOMPARE(findWindowByProp(VekMessageCenter::CenterWindowProp),
             VekMessageCenter::instance()->controlWindowHandle());
}

void TestMessageCenter::centreModuleRule_data()
{
    // The rows show that the last part of the path decides, with or without ".exe", and that the
    // comparison respects case: "zelk" is refused.
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("centre");
    QTest::newRow("main program") << "/opt/zelk/Core/Bin/Zelk" << true;
    QTest::newRow("windows name") << "Zelk.exe" << true;
    QTest::newRow("plug-in") << "/opt/zelk/Core/Bin/libZelkFileTrans.so" << false;
    QTest::newRow("windows plug-in name") << "ZelkFileTrans.dll" << false;
    QTest::newRow("updater") << "/opt/zelk/Core/Common/ZelkUpdate" << false;
    QTest::newRow("letter case") << "zelk" << false;
}

void TestMessageCenter::centreModuleRule()
{
    QFETCH(QString, file);
    QFETCH(bool, centre);
    QCOMPARE(isMessageCenterModule(file), centre);
}

void TestMessageCenter::deliveryMostRecentFirst()
{
    QStringList log;
    // Number 7 goes to a, b and c, number 8 to b and d, so each message also has a listener that
    // must stay silent.
    Recorder a(&log, "a", {7}), b(&log, "b", {7, 8}), c(&log, "c", {7}), d(&log, "d", {8});
    // The order of this loop fixes the expected logs: c was registered after b and b after a, so
    // message 7 reaches them as c, b, a.
    for (Recorder *r : {&a, &b, &c, &d})
        QVERIFY(VekMessageCenter::registerListener(r->listener.get()));
    QVERIFY(VekMessageCenter::sendMessage(7, QStringLiteral("七")));
    QTRY_COMPARE_WITH_TIMEOUT(log, (QStringList{"c:7:七", "b:7:七", "a:7:七"}), ZelkTestHangMs);
    log.clear();
    QVERIFY(VekMessageCenter::sendMessage(8, QStringLiteral("eight")));
    // The whole list is compared, so an entry from a or c would fail the test as well as a wrong
    // order.
    QTRY_COMPARE_WITH_TIMEOUT(log, (QStringList{"d:8:eight", "b:8:eight"}), ZelkTestHangMs);
}

void TestMessageCenter::disabledListenerGetsNothing()
{
    QStringList log;
    Recorder a(&log, "a", {9});
    QVERIFY(VekMessageCenter::registerListener(a.listener.get()));
    // The listener is off just for the first send and on again before the log is awaited. The test
    // thus shows that the state at the time of sending counts, not the state when the queue is
    // worked off.
    a.listener->setEnabled(false);
    QVERIFY(VekMessageCenter::sendMessage(9, QStringLiteral("one")));
    a.listener->setEnabled(true);
    QVERIFY(VekMessageCenter::sendMessage(9, QStringLiteral("two")));
    // Deliveries are queued in order: "one" would have come first.
    QTRY_COMPARE_WITH_TIMEOUT(log, QStringList{"a:9:two"}, ZelkTestHangMs);
}

void TestMessageCenter::unregisteredAndDestroyedListeners()
{
    QStringList log;
    Recorder a(&log, "a", {10});
    auto b = std::make_unique<Recorder>(&log, "b", QList<VekMessageID>{10});
    // Registered first and therefore served last. When its entry appears, a and b would already
    // have had their turn, so a log holding nothing but "m" proves that they were skipped.
    Recorder marker(&log, "m", {10});
    QVERIFY(VekMessageCenter::registerListener(marker.listener.get()));
    QVERIFY(VekMessageCenter::registerListener(a.listener.get()));
    QVERIFY(VekMessageCenter::registerListener(b->listener.get()));
    QVERIFY(VekMessageCenter::unregisterListener(a.listener.get()));
    // Destroying the recorder destroys its listener without an explicit unregisterListener, the
    // second way of leaving the centre.
    b.reset();
    QVERIFY(VekMessageCenter::sendMessage(10, QStringLiteral("x")));
    QTRY_COMPARE_WITH_TIMEOUT(log, QStringList{"m:10:x"}, ZelkTestHangMs);

    // A listener that does not unregister is skipped once it is gone.
    log.clear();
    auto c = std::make_unique<Recorder>(&log, "c", QList<VekMessageID>{10});
    c->listener->setUnregisterOnDestroy(false);
    QVERIFY(VekMessageCenter::registerListener(c->listener.get()));
    // The centre was not told about this, so its entry for the listener is still there when the
    // next message is sent.
    c.reset();
    QVERIFY(VekMessageCenter::sendMessage(10, QStringLiteral("y")));
    QTRY_COMPARE_WITH_TIMEOUT(log, QStringList{"m:10:y"}, ZelkTestHangMs);
}

void TestMessageCenter::commands_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("answer");

    // Shared by two rows: "1 good" registers this id and "2 known id" removes it again, so that no
    // agent is left over for the later test of the limit.
    const QString uuid = QUuid::createUuid().toString();
    QTest::newRow("1 bad json") << 1 << "{\"VekListenerGuid\":" << false;
    QTest::newRow("1 not an object") << 1 << "[1,2]" << false;
    QTest::newRow("1 id not a uuid") << 1 << registration("not-a-uuid", "1;") << false;
    QTest::newRow("1 id with path parts") << 1 << registration("{../../x}", "1;") << false;
    QTest::newRow("1 uuid without braces") << 1 << registration(QUuid::createUuid().toString(QUuid::WithoutBraces), "1;")
                                           << false;
    // An empty id is accepted, although any other text that is not a UUID in braces is refused in
    // the rows above.
    QTest::newRow("1 empty id") << 1 << registration("", "1;") << true;
    // The parts "x" and "" between the semicolons are no numbers, and they do not make the
    // registration fail.
    QTest::newRow("1 good") << 1 << registration(uuid, "4001;x;;4002;") << true;
    QTest::newRow("2 unknown id") << 2 << QUuid::createUuid().toString() << true;
    QTest::newRow("2 known id") << 2 << uuid << true;
    QTest::newRow("3 unknown id") << 3 << "{nobody}" << true;
    QTest::newRow("4 unknown id") << 4 << "{nobody}" << true;
    QTest::newRow("5 bad json") << 5 << "{\"VekMessageID\":" << false;
    QTest::newRow("5 not an object") << 5 << "\"text\"" << false;
    QTest::newRow("5 nobody registered") << 5 << "{\"VekMessageID\":4242,\"VekMessageBody\":\"x\"}" << true;
    QTest::newRow("5 empty object") << 5 << "{}" << true;
    // From here on even unusable text is answered with true. In this table just commands 1 and 5
    // report bad text with false.
    QTest::newRow("6 bad json") << 6 << "{" << true;
    QTest::newRow("6 unknown id") << 6 << "{\"VekListenerGuid\":\"{x}\",\"VekMessageID\":\"5\"}" << true;
    QTest::newRow("7 not a number") << 7 << "0x12" << true;
    // This is 2^64 - 1, the largest value an unsigned 64-bit number can hold, so parsing succeeds
    // and the lookup has to cope with an address that belongs to nobody.
    QTest::newRow("7 unknown address") << 7 << "18446744073709551615" << true;
    QTest::newRow("8 not a number") << 8 << "abc" << true;
    QTest::newRow("unknown code") << 99 << "" << true;
}

void TestMessageCenter::commands()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(bool, answer);
    QCOMPARE(VekMessageCenter::sendCopyData(code, text, VekMessageCenter::SendTimeoutMs), answer);
}

void TestMessageCenter::copyDataWithoutNul()
{
    QStringList log;
    Recorder a(&log, "a", {11});
    QVERIFY(VekMessageCenter::registerListener(a.listener.get()));
    const PlatformWindowHandle window = findWindowByProp(VekMessageCenter::CenterWindowProp);
    // Starts at a value the centre is not expected to give, so that the 1 below must have been
    // written by the call.
    qint64 answer = -1;
    // The byte array's size stops at the closing brace, so the centre has to go by the length
    // passed and may not rely on a terminator.
    QVERIFY(PlatformMessageSender::sendCopyData(window, 5, "{\"VekMessageID\":11,\"VekMessageBody\":\"to the end\"}",
                                                 1000, &answer));
    QCOMPARE(answer, qint64(1));
    QTRY_COMPARE_WITH_TIMEOUT(log, QStringList{"a:11:to the end"}, ZelkTestHangMs);
    // No bytes at all: not a command.
    QVERIFY(PlatformMessageSender::sendCopyData(window, 5, QByteArray(), 1000, &answer));
    // Two results are kept apart here: the call returned true because the window replied, while
    // the reply itself is 0 for a refused command.
    QCOMPARE(answer, qint64(0));
    QCOMPARE(sendCopyDataToWindow(0, 5, QStringLiteral("{}"), false), qint64(0));
    // Log-off or shut-down: the window closes and agrees.
    PlatformWindowMessage endSession;
    // The centre is not created anew after this, and the next test needs its commands answered, so
    // the same instance has to remain usable.
    endSession.message = PlatformWindowMessageIds::QueryEndSession;
    QVERIFY(PlatformMessageSender::sendMessageTimeout(window, endSession, 1000, &answer));
    QCOMPARE(answer, qint64(1));
    QCOMPARE(sendCopyDataToWindow(window, 5, QStringLiteral("{}"), true), qint64(1));
}

void TestMessageCenter::agentsReplacedDeletedAndCapped()
{
    QStringList ids;
    // Fills the centre up to its limit. This works only if the earlier tests left no agents
    // behind, since those would take up places too.
    for (int i = 0; i < VekMessageCenter::MaxAgents; ++i) {
        ids << QUuid::createUuid().toString();
        QVERIFY(VekMessageCenter::sendCopyData(1, registration(ids.last(), "5000;"), 5000));
    }
    // One more id than the limit is refused. The ids that already have an agent are not pushed out
    // for it.
    QVERIFY(!VekMessageCenter::sendCopyData(1, registration(QUuid::createUuid().toString(), "5000;"), 5000));
    // Registering a known id again replaces its agent instead of adding one.
    QVERIFY(VekMessageCenter::sendCopyData(1, registration(ids.first(), "5000;"), 5000));
    // Unregistering deletes agents, which makes room again.
    QVERIFY(VekMessageCenter::sendCopyData(2, ids.takeLast(), 5000));
    QVERIFY(VekMessageCenter::sendCopyData(1, registration(QUuid::createUuid().toString(), "5000;"), 5000));
    // takeLast removed the deleted id from the list, so the loop covers the ones still registered.
    // Their places are needed by the next test, whose client registers from another process.
    for (const QString &id : qAsConst(ids))
        QVERIFY(VekMessageCenter::sendCopyData(2, id, 5000));
}

void TestMessageCenter::listenerInAnotherProcess()
{
    ZelkTestProcess client;
    // Keeps warnings on stderr out of the text that is searched for exact lines.
    client.process().setProcessChannelMode(QProcess::SeparateChannels);
    QVERIFY(client.start(qEnvironmentVariable("ZELK_BUS_CLIENT"), {QStringLiteral("listen"), QStringLiteral("123")}));
    // The client has to be registered before the first send, or the message would go to nobody.
    // The newline in the pattern makes sure that the line is complete.
    QTRY_VERIFY_WITH_TIMEOUT(outputOf(client).contains(QLatin1String("registered 1\n")), ZelkTestHangMs);
    // Sends one line to the client and waits for its answer with the event loop running. That
    // matters because commands such as "reregister" make the client call the centre in this
    // process, which could not answer from a blocked thread. A failed wait returns from the lambda
    // only, so the test itself goes on.
    auto command = [&](const QByteArray &line, const QString &ack) {
        client.process().write(line + '\n');
        client.process().waitForBytesWritten(1000);
        QTRY_VERIFY_WITH_TIMEOUT(outputOf(client).contains(ack), ZelkTestHangMs);
    };

    QVERIFY(VekMessageCenter::sendMessage(123, QStringLiteral("中文 消息")));
    QTRY_VERIFY_WITH_TIMEOUT(outputOf(client).contains(QStringLiteral("got 123 中文 消息\n")), ZelkTestHangMs);

    command("disable", QStringLiteral("ack disable\n"));
    // Sending succeeds although the client gets nothing: the result tells that the centre took the
    // message, not that somebody received it.
    QVERIFY(VekMessageCenter::sendMessage(123, QStringLiteral("while disabled")));
    command("enable", QStringLiteral("ack enable\n"));
    QVERIFY(VekMessageCenter::sendMessage(123, QStringLiteral("enabled again")));
    QTRY_VERIFY_WITH_TIMEOUT(outputOf(client).contains(QStringLiteral("got 123 enabled again\n")), ZelkTestHangMs);
    // Checked after "enabled again" has arrived. Messages come in order, so the earlier one would
    // be in the output by now.
    QVERIFY(!outputOf(client).contains(QStringLiteral("while disabled")));

    // Registering again replaces the agent: one frame per message.
    command("reregister", QStringLiteral("ack reregister 1\n"));
    // A leftover agent would deliver this message twice. The marker sent behind it shows when a
    // second copy would have arrived, and only then are the copies counted.
    QVERIFY(VekMessageCenter::sendMessage(123, QStringLiteral("once")));
    QVERIFY(VekMessageCenter::sendMessage(123, QStringLiteral("marker")));
    QTRY_VERIFY_WITH_TIMEOUT(outputOf(client).contains(QStringLiteral("got 123 marker\n")), ZelkTestHangMs);
    QCOMPARE(outputOf(client).count(QStringLiteral("got 123 once\n")), 1);

    // The client was started with number 123 alone, so message 124 can reach it only through the
    // changed list of an already registered listener.
    command("add 124", QStringLiteral("ack add 124\n"));
    QVERIFY(VekMessageCenter::sendMessage(124, QStringLiteral("added")));
    QTRY_VERIFY_WITH_TIMEOUT(outputOf(client).contains(QStringLiteral("got 124 added\n")), ZelkTestHangMs);

    // The other process finds the centre's window and gets its answer.
    command("find", QStringLiteral("ack find 1 1\n"));

    command("quit", QStringLiteral("ack quit\n"));
    QTRY_VERIFY_WITH_TIMEOUT(client.process().state() == QProcess::NotRunning, ZelkTestHangMs);
    // With the client gone the centre still accepts the message, and nobody receiving it is no
    // error.
    QVERIFY(VekMessageCenter::sendMessage(123, QStringLiteral("nobody")));
}

// Without a session folder and with a home folder longer than a socket
// address holds, the centre, a listening module and a sending one (as the
// updater is) still meet.
void TestMessageCenter::busUnderALongHome()
{
    // The centre of the earlier tests was set up in the old environment, so it has to go before
    // the folders change.
    VekMessageCenter::destroyInstance();
    {
        ZelkTestEnvironment env;
        // A Unix socket address on Linux has room for 108 bytes of path, so a length of 200 cannot
        // be used as it stands.
        env.withoutSessionRuntime(nullptr, 200);
        QVERIFY(VekMessageCenter::createInstance());
        QVERIFY(findWindowByProp(VekMessageCenter::CenterWindowProp) != 0);

        ZelkTestProcess client;
        client.process().setProcessChannelMode(QProcess::SeparateChannels);
        QVERIFY(client.start(qEnvironmentVariable("ZELK_BUS_CLIENT"), {QStringLiteral("listen"), QStringLiteral("123")}));
        QTRY_VERIFY_WITH_TIMEOUT(outputOf(client).contains(QLatin1String("registered 1\n")), ZelkTestHangMs);
        QVERIFY(VekMessageCenter::sendMessage(123, QStringLiteral("长路径")));
        QTRY_VERIFY_WITH_TIMEOUT(outputOf(client).contains(QStringLiteral("got 123 长路径\n")), ZelkTestHangMs);

        ZelkTestProcess sender;
        // The sender is not waited for with a blocking call. It needs an answer from the centre in
        // this process, and the wait below keeps the event loop running to give it.
        QVERIFY(sender.start(qEnvironmentVariable("ZELK_BUS_CLIENT"),
                             {QStringLiteral("send"), QStringLiteral("123"), QStringLiteral("from outside")}));
        QTRY_VERIFY_WITH_TIMEOUT(sender.process().state() == QProcess::NotRunning, ZelkTestHangMs);
        // "centre 0" shows that the helper did not become a centre itself, and "sent 1" that it
        // reached this one. The full comparison also rules out other output.
        QCOMPARE(outputOf(sender).trimmed(), QStringLiteral("centre 0\nsent 1"));
        QTRY_VERIFY_WITH_TIMEOUT(outputOf(client).contains(QStringLiteral("got 123 from outside\n")), ZelkTestHangMs);

        client.process().write("quit\n");
        QTRY_VERIFY_WITH_TIMEOUT(client.process().state() == QProcess::NotRunning, ZelkTestHangMs);
        // Destroyed inside the block, while the environment it was created in still exists.
        VekMessageCenter::destroyInstance();
    }
    // Restores a centre in the original environment for whatever runs next.
    QVERIFY(VekMessageCenter::createInstance());
}

void TestMessageCenter::noCentreNoSend()
{
    VekMessageCenter::destroyInstance();
    QVERIFY(!VekMutexUtils::isMutexExist(VekMessageCenter::MutexName));
    QCOMPARE(findWindowByProp(VekMessageCenter::CenterWindowProp), PlatformWindowHandle(0));
    QVERIFY(!VekMessageCenter::sendMessage(1, QStringLiteral("x")));

    ZelkTestProcess client;
    QVERIFY(client.start(qEnvironmentVariable("ZELK_BUS_CLIENT"),
                         {QStringLiteral("send"), QStringLiteral("123"), QStringLiteral("x")}));
    // Blocking is fine here, unlike in busUnderALongHome, because no centre lives in this process
    // that would have to answer the helper.
    QVERIFY(client.waitForFinished(ZelkTestHangMs));
    QCOMPARE(client.output().trimmed(), QByteArray("centre 0\nsent 0"));
}

ZELK_TEST_GUI_MAIN(TestMessageCenter)
#include "tst_messagecenter.moc"
