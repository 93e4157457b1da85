/*
 * Tests the client's link to the message server: handshake, keep-alive, reconnecting, look-ups of
 * colleagues, pushes and sign-out. Most tests start a server process of their own, put its address
 * in the login record and build a TCPConnection, which signs in while the event loop runs. The
 * server's trace tells what went over the wire, and control commands make it drop, hold, push or
 * send bad bytes. The login record and the environment variables are shared by the whole process,
 * so a test that connects writes its own login first.
 */
#include "ZelkTestEnvironment.h"
#include "ZelkTestMessageServer.h"
#include "ZelkUiRuleAnswers.h"

#include "Common/bus/VekMessageCenter.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "Interfaces/VekLoginRecord.h"
#include "Common/system/VekMutexUtils.h"
#include "FileTrans/Connection/TCPConnection.h"
#include "FileTrans/Connection/ZelkColleagueLookup.h"
#include "FileTrans/Connection/ZelkRelayConnection.h"
#include "FileTrans/ProtoClass/ZelkFrame.h"
#include "FileTrans/Module/ZelkFileTransfer.h"
#include "FileTrans/Records/ZelkFileTransferOptionIntf.h"
#include "FileTrans/Records/ZelkOrganizationLoad.h"
#include "Platform/windowmessage/PlatformMessageReceiver.h"

#include <QJsonArray>
#include <QUdpSocket>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

#include <signal.h>

namespace {

// An upper bound, not a delay: the QTRY macros return as soon as their condition holds, so its
// length is felt only when a test fails.
constexpr int WaitMs = ZelkTestHangMs;

// The login record the connection reads.
void setLogin(const QString &host, const QString &port, const QString &employeeId = "E1",
              const QString &company = "C1")
{
    // A failed QVERIFY returns from this helper alone and the calling test goes on; initTestCase()
    // has already checked the same pointer.
    VekLoginOptionIntf *option = VekLoginLibrary::loginOptionIntf();
    QVERIFY(option);
    VekLoginRecord record;
    record.employeeId = employeeId;
    // The prefixes match those of identity(), so a user built either way has the same cloud id and
    // login code for one employee id.
    record.cloudAccountId = "G-" + employeeId;
    record.companyId = company;
    record.loginCode = "L-" + employeeId;
    record.userName = "name " + employeeId;
    record.messageServerHost = host;
    record.messageServerPort = port;
    option->setCurrentUser(record);
}

ST_EmployeeInfoTansfer identity(const QString &id, const QString &company = "C1")
{
    ST_EmployeeInfoTansfer e;
    e.employeeId = id;
    e.customerId = company;
    e.cloudId = "G-" + id;
    e.loginCode = "L-" + id;
    e.ipv4List = {0x0a000001u + quint32(id.back().unicode())};
    return e;
}

QList<QJsonObject> events(const ZelkTestMessageServer &server, const QString &event)
{
    QList<QJsonObject> out;
    // The trace is read anew at each call, so this can stand inside a QTRY condition and see lines
    // added meanwhile. Counts add up over reconnects, since the trace is not cleared in between.
    for (const QJsonObject &line : server.trace()) {
        if (line.value("event").toString() == event)
            out << line;
    }
    return out;
}

QList<QJsonObject> frames(const ZelkTestMessageServer &server, const QString &dir, const QString &name = QString())
{
    QList<QJsonObject> out;
    // Directions are the server's: "in" is what the client sent, such as TYPE_LOGIN_REQUEST. Trace
    // lines without a name are not frames and are left out; an empty name argument takes frames of
    // any name.
    for (const QJsonObject &line : server.trace()) {
        if (line.value("dir").toString() == dir && line.contains("name")
            && (name.isEmpty() || line.value("name").toString() == name))
            out << line;
    }
    return out;
}

// A port no one holds at the moment, for the presence the module starts.
} // namespace

// Qt Test runs the private slots in the order declared, with initTestCase() first, and runs a test
// once per row where a _data slot of the same name exists.
class tst_TCPConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void verificationAnswer();
    void applyIpResponse_data();
    void applyIpResponse();
    void pushedNoticeText();
    void handshakeAndKeepAlive();
    void defaultPort();
    void framesCutAndJoined_data();
    void framesCutAndJoined();
    void refusedVersionShowsOneNotice_data();
    void refusedVersionShowsOneNotice();
    void serverCloseReconnects();
    void corruptCipherTextReconnects();
    void kickStopsTheLink();
    void refusedSignInIsNoSignIn();
    void hostNameResolves();
    void noIdentityConnectsNothing();
    void lookUpAgainstServer();
    void pushedNoticeReachesTheBus();
    void statusPushRefreshes();
    void answerAfterReloadWritesHeldRecords();
    void overlappingAsksEachGetTheirAnswer_data();
    void overlappingAsksEachGetTheirAnswer();
    void askAfterTheLinkCameBackGetsItsAnswer_data();
    void askAfterTheLinkCameBackGetsItsAnswer();
    void signOutAtTeardown_data();
    void signOutAtTeardown();

private:
    void startServer(ZelkTestMessageServer &server, const QStringList &args = {});
};

void tst_TCPConnection::initTestCase()
{
    // Short periods keep the tests quick. The fixed waits further down (700, 800 and 1200 ms) are
    // chosen to span at least two reconnect periods of 300 ms, so a longer period here needs
    // longer waits there.
    qputenv("ZELK_FT_KEEPALIVE_MS", "300");
    qputenv("ZELK_FT_RECONNECT_MS", "300");
    // Two addresses, because handshakeAndKeepAlive() and framesCutAndJoined() expect exactly two
    // for this user.
    qputenv("ZELK_LOCAL_IPV4", "127.0.0.9,10.9.8.7");
    QVERIFY2(VekLoginLibrary::loginOptionIntf(), "login stand-in not found beside the test");
}

void tst_TCPConnection::startServer(ZelkTestMessageServer &server, const QStringList &args)
{
    QVERIFY2(server.start(args), server.standardError().constData());
}

void tst_TCPConnection::verificationAnswer()
{
    // r[i] = ((c[i] XOR 0x5A) + 7 i) mod 256 over the first eight bytes.
    const QByteArray challenge = "abcdefgh12345678";
    // Worked out here apart from the class: 'a' is 0x61, XOR 0x5A gives 0x3B, plus 0; 'b' is 0x62,
    // which gives 0x38 + 7 = 0x3F. The challenge has sixteen bytes, of which the last eight play
    // no part.
    QByteArray expected;
    for (int i = 0; i < 8; ++i)
        expected.append(char(((quint8(challenge[i]) ^ 0x5A) + 7 * i) & 0xff));
    QCOMPARE(TCPConnection::verificationAnswer(challenge), expected);
    QCOMPARE(TCPConnection::verificationAnswer(challenge).size(), 8);
    // Fewer than eight bytes give an empty answer, not a partial one. The last check takes 0xA5
    // XOR 0x5A = 0xFF and adds 49 at index 7: 304 mod 256 is 48.
    QVERIFY(TCPConnection::verificationAnswer("short").isEmpty());
    QVERIFY(TCPConnection::verificationAnswer(QByteArray()).isEmpty());
    // Bytes wrap around.
    QCOMPARE(quint8(TCPConnection::verificationAnswer(QByteArray(8, char(0xA5))).at(7)), quint8((0xff + 49) & 0xff));
}

void tst_TCPConnection::applyIpResponse_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("mark");
    QTest::addColumn<int>("serverStatus");
    QTest::addColumn<int>("expectedStatus");
    QTest::addColumn<int>("expectedMark");

    // With mark 2 an ONLINE report gives status 1 and sets the mark to 1, whether the status was 2
    // or 0.
    QTest::newRow("online, asked") << 2 << 2 << int(Zelk::ONLINE) << 1 << 1;
    QTest::newRow("online, same network stays") << 0 << 2 << int(Zelk::ONLINE) << 1 << 1;
    // With mark 0 the same report has another effect: a colleague at 1 goes to 2, while one at 0
    // keeps his status. The mark itself stays 0.
    QTest::newRow("online, mark 0") << 1 << 0 << int(Zelk::ONLINE) << 2 << 0;
    QTest::newRow("same network, mark 0 stays") << 0 << 0 << int(Zelk::ONLINE) << 0 << 0;
    // OFFLINE gives 2 and leaves the mark alone; AWAY in the next row changes neither.
    QTest::newRow("offline") << 1 << 1 << int(Zelk::OFFLINE) << 2 << 1;
    QTest::newRow("away keeps") << 1 << 0 << int(Zelk::AWAY) << 1 << 0;
}

void tst_TCPConnection::applyIpResponse()
{
    QFETCH(int, status);
    QFETCH(int, mark);
    QFETCH(int, serverStatus);
    QFETCH(int, expectedStatus);
    QFETCH(int, expectedMark);

    ST_EmployeeInfo colleague;
    colleague.employeeId = "B";
    colleague.status = status;
    colleague.statusMark = mark;
    // An old address that must be replaced by the reported ones, not joined to them.
    colleague.ipv4List = {99};
    // Asked about but missing from the response: he has to end at status 2 with his old address
    // gone.
    ST_EmployeeInfo silent;
    silent.employeeId = "S";
    silent.status = 1;
    silent.ipv4List = {98};

    Zelk::IP_Response response;
    Zelk::IP_Info *info = response.add_ipinfo();
    info->mutable_personstatus()->set_userid("B");
    info->mutable_personstatus()->set_userstatus(Zelk::Status(serverStatus));
    info->add_ipaddr(1);
    info->add_ipaddr(2);
    info->set_internetip("203.0.113.7");
    // A colleague not asked about is ignored.
    Zelk::IP_Info *stranger = response.add_ipinfo();
    stranger->mutable_personstatus()->set_userid("X");
    stranger->add_ipaddr(3);

    // A call on plain records, so the rules are tested with no link and no server. The records go
    // in by pointer and are changed in place.
    ZelkColleagueLookup::applyIpResponse({&colleague, &silent}, nullptr, response);
    QCOMPARE(colleague.ipv4List, (QList<quint32>{1, 2}));
    QCOMPARE(colleague.status, expectedStatus);
    QCOMPARE(colleague.statusMark, expectedMark);
    QCOMPARE(colleague.internetIp, QHostAddress("203.0.113.7").toIPv4Address());
    QCOMPARE(silent.status, 2);
    QVERIFY(silent.ipv4List.isEmpty());
}

void tst_TCPConnection::pushedNoticeText()
{
    Zelk::MsgPush_Response notice;
    notice.set_apptype(3);
    notice.set_contentmsg("hello");
    // Without a time the closing bar stays, so the text still splits into three parts, the last
    // one empty.
    QCOMPARE(TCPConnection::pushedNoticeText(notice), QString("Apptype=3|hello|"));
    notice.set_pushtime("2026-12-14 10:00");
    QCOMPARE(TCPConnection::pushedNoticeText(notice), QString("Apptype=3|hello|2026-12-14 10:00"));
}

void tst_TCPConnection::handshakeAndKeepAlive()
{
    ZelkTestMessageServer server;
    startServer(server);
    setLogin("127.0.0.1", QString::number(server.port()));
    TCPConnection connection(nullptr);
    // Attached after the constructor, which is early enough: the sign-in needs the server's
    // replies, and those are read once the event loop runs.
    QSignalSpy signedIn(&connection, &TCPConnection::sigSignedIn);
    QTRY_VERIFY_WITH_TIMEOUT(signedIn.count() == 1, WaitMs);
    // Two keep-alives show that the timer repeats, not just that one was sent.
    QTRY_VERIFY_WITH_TIMEOUT(frames(server, "in", "TYPE_KEEPALIVE_REQUEST").size() >= 2, WaitMs);

    // Takes the named frames out of the trace and drops its event lines, so that the order below
    // holds protocol messages alone.
    QList<QJsonObject> link;
    for (const QJsonObject &f : server.trace()) {
        if (f.contains("name"))
            link << f;
    }
    QStringList order;
    for (const QJsonObject &f : link)
        order << f.value("dir").toString() + " " + f.value("name").toString();
    // The server opens and the client sends nothing before that. Just the first six are compared,
    // since more keep-alives may have followed by now.
    QCOMPARE(order.mid(0, 6), (QStringList{"out TYPE_VERIFYCLIENT_REQUEST", "in TYPE_VERIFYCLIENT_RESPONSE",
                                           "out TYPE_VERIFYCLIENT_RESPONSE_2", "in TYPE_LOGIN_REQUEST",
                                           "out TYPE_LOGIN_RESPONSE", "in TYPE_KEEPALIVE_REQUEST"}));
    // The opening message goes in the clear. From the client's first reply on, each frame must
    // carry the "C" field and must not be marked clear.
    QVERIFY(link.first().value("clear").toBool());
    for (int i = 1; i < link.size(); ++i)
        QVERIFY2(link.at(i).contains("C") && !link.at(i).value("clear").toBool(), qPrintable(order.at(i)));
    QCOMPARE(events(server, "verified").size(), 1);
    QCOMPARE(events(server, "violation").size(), 0);

    // Asks the server what it took from the sign-in, so the fields are checked after their trip
    // over the wire. The two client addresses answer to the two in ZELK_LOCAL_IPV4.
    const QJsonObject users = server.control(QJsonObject{{"cmd", "users"}});
    const QJsonObject user = users.value("users").toArray().first().toObject();
    QCOMPARE(user.value("id").toString(), QString("E1"));
    QCOMPARE(user.value("company").toString(), QString("C1"));
    QCOMPARE(user.value("globalId").toString(), QString("G-E1"));
    QCOMPARE(user.value("clientIp").toArray().size(), 2);
    QCOMPARE(connection.localIdentity().loginCode, QString("L-E1"));
    QCOMPARE(connection.localIdentity().realName, QString("name E1"));
}

void tst_TCPConnection::defaultPort()
{
    // An empty port text means 12345; the server gets an address of its own.
    const QString address = QString("127.0.%1.%2").arg(100 + (QCoreApplication::applicationPid() % 100))
                                .arg(2 + (QCoreApplication::applicationPid() / 100) % 250);
    ZelkTestMessageServer server;
    // A taken port says nothing about the client, so the test is skipped and not failed.
    if (!server.start({"--listen", address + ":12345"}))
        QSKIP("port 12345 of a private loopback address is taken");
    setLogin(address, "");
    TCPConnection connection(nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(connection.isSignedIn(), WaitMs);
    QCOMPARE(connection.serverPort(), quint16(12345));
}

void tst_TCPConnection::framesCutAndJoined_data()
{
    QTest::addColumn<QString>("mode");
    // Three bytes are fewer than the four of the length in front of a frame, so even that length
    // arrives in parts.
    QTest::newRow("three bytes a write") << "bytes:3";
    QTest::newRow("two frames a write") << "merge";
}

void tst_TCPConnection::framesCutAndJoined()
{
    QFETCH(QString, mode);
    ZelkTestMessageServer server;
    startServer(server);
    // Set before the client connects, so that the handshake is cut or joined as well.
    QCOMPARE(server.control(QJsonObject{{"cmd", "split"}, {"mode", mode}}).value("ok").toBool(), true);
    setLogin("127.0.0.1", QString::number(server.port()));
    TCPConnection connection(nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(connection.isSignedIn(), WaitMs);
    // Two answers in quick succession come through as well.
    ST_EmployeeInfo a;
    a.employeeId = "E1";
    QList<ST_EmployeeInfo *> list{&a};
    QSignalSpy answered(connection.lookup(), &ZelkColleagueLookup::sigEmployeeStatusGet);
    // The list holds the user himself, whose two addresses come back. GetEmployeeIP() takes no
    // list and still brings an answer of its own, so the count reaches 2.
    QVERIFY(connection.lookup()->GetEmployeeStatusAndIP(list, {}));
    connection.lookup()->GetEmployeeIP();
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 2, WaitMs);
    QCOMPARE(a.ipv4List.size(), 2);
    QCOMPARE(events(server, "violation").size(), 0);
    // One connect in the whole trace: a link broken over a misread frame would have come back and
    // shown as a second one, as in corruptCipherTextReconnects().
    QCOMPARE(events(server, "connect").size(), 1);
}

void tst_TCPConnection::refusedVersionShowsOneNotice_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("version 2") << QStringList{"--version", "2"};
    QTest::newRow("no version") << QStringList{"--no-version"};
}

void tst_TCPConnection::refusedVersionShowsOneNotice()
{
    QFETCH(QStringList, args);
    ZelkTestEnvironment env;
    // The rule matches any text and answers 1, so the box does not wait for a user.
    env.setEnv("ZELK_UI_ANSWERS", env.writeFile("answers.json", R"({".*": 1})").toUtf8());
    const QString log = env.path("ui.log");
    env.setEnv("ZELK_UI_LOG", log.toUtf8());
    ZelkUiRuleAnswers::install();
    ZelkTestMessageServer server;
    startServer(server, args);
    setLogin("127.0.0.1", QString::number(server.port()));
    TCPConnection connection(nullptr);
    // Called by hand, as this test builds a connection without a ZelkFileTransfer object around
    // it.
    ZelkFileTransfer::showNoticesOf(&connection);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(log).size() > 0, WaitMs);
    // One more reconnect period, in which a repeated notice would show up as a second line.
    QTest::qWait(300);
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Trimmed first, since the line break at the end would otherwise count as one more, empty
    // line.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    const QJsonObject asked = QJsonDocument::fromJson(lines.first()).object();
    QCOMPARE(asked.value("title").toString(), QString("TorvanZelk"));
    QCOMPARE(asked.value("text").toString(), QString("文件传输模块已更新，请升级后软件进行体验！"));
    // The client sends no reply to the opening message and does not sign in, yet it keeps the link
    // open.
    QCOMPARE(frames(server, "in").size(), 0);
    QVERIFY(!connection.isSignedIn());
    QVERIFY(connection.isConnected());
}

void tst_TCPConnection::serverCloseReconnects()
{
    ZelkTestMessageServer server;
    startServer(server);
    setLogin("127.0.0.1", QString::number(server.port()));
    TCPConnection connection(nullptr);
    // No transfer is started in this test; the relay still has to signal a failure when the link
    // goes.
    QSignalSpy failed(connection.relay(), &TCPServiceClientBasic::sigTransferFailed);
    QTRY_VERIFY_WITH_TIMEOUT(connection.isSignedIn(), WaitMs);
    server.control(QJsonObject{{"cmd", "drop"}, {"id", "E1"}});
    // The link has to be seen down first. Straight after the command the old sign-in may still
    // stand, and the ask below would then be accepted.
    QTRY_VERIFY_WITH_TIMEOUT(!connection.isSignedIn(), WaitMs);
    ST_EmployeeInfo a;
    QList<ST_EmployeeInfo *> list{&a};
    // Without a link the ask is refused at once: it returns 0 in place of an ask id.
    QVERIFY(!connection.lookup()->GetEmployeeStatusAndIP(list, {}));
    // The trace still has the first sign-in, so the reconnect makes it two.
    QTRY_COMPARE_WITH_TIMEOUT(events(server, "signed in").size(), 2, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(connection.isSignedIn(), WaitMs);
    QVERIFY(failed.count() >= 1);
}

void tst_TCPConnection::corruptCipherTextReconnects()
{
    ZelkTestMessageServer server;
    startServer(server);
    setLogin("127.0.0.1", QString::number(server.port()));
    TCPConnection connection(nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(connection.isSignedIn(), WaitMs);
    // Sixteen bytes that are no valid cipher text of anything.
    server.control(QJsonObject{{"cmd", "raw"}, {"id", "E1"}, {"hex", "00000010 00112233445566778899aabbccddeeff"}});
    // The count of connects runs on: 1 at the start, 2 after the bad block, 3 after the bad
    // length. Waiting for it before isSignedIn() makes sure that the new link is meant and not the
    // old one.
    QTRY_COMPARE_WITH_TIMEOUT(events(server, "connect").size(), 2, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(connection.isSignedIn(), WaitMs);
    // An absurd length is refused before anything is read into it.
    server.control(QJsonObject{{"cmd", "raw"}, {"id", "E1"}, {"hex", "7fffffff 00"}});
    // The length reads 0x7fffffff, that is 2147483647 bytes, with a single byte behind it. A
    // client that believed it would sit waiting for the rest and would not connect again.
    QTRY_COMPARE_WITH_TIMEOUT(events(server, "connect").size(), 3, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(connection.isSignedIn(), WaitMs);
}

void tst_TCPConnection::kickStopsTheLink()
{
    ZelkTestEnvironment env;
    ZelkTestMessageServer server;
    startServer(server);
    setLogin("127.0.0.1", QString::number(server.port()));
    ZelkFileTransfer module;
    // The connection is the module's, so the kick is checked in two places: the link that stops
    // and the module's own kicked-out state.
    TCPConnection *connection = module.tcpConnection();
    QVERIFY(connection);
    QSignalSpy kicked(connection, &TCPConnection::sigKickout);
    QTRY_VERIFY_WITH_TIMEOUT(connection->isSignedIn(), WaitMs);
    QVERIFY(!module.isKickedOut());
    server.control(QJsonObject{{"cmd", "kick"}, {"id", "E1"}});
    QTRY_COMPARE_WITH_TIMEOUT(kicked.count(), 1, WaitMs);
    QVERIFY(module.isKickedOut());
    QVERIFY(connection->isStopped());
    ST_EmployeeInfo a;
    QList<ST_EmployeeInfo *> list{&a};
    QVERIFY(!connection->lookup()->GetEmployeeStatusAndIP(list, {}));
    // Several reconnect periods pass without a new link.
    QTest::qWait(1200);
    // 1200 ms are four reconnect periods, so a link that tried again would have added a second
    // connect by now.
    QCOMPARE(events(server, "connect").size(), 1);
    QCOMPARE(kicked.count(), 1);
    // Starting the service again is what clears the kicked-out state.
    module.startService();
    QVERIFY(!module.isKickedOut());
}

void tst_TCPConnection::refusedSignInIsNoSignIn()
{
    ZelkTestEnvironment env;
    // The roster does not list E1, so the server refuses the sign-in although the handshake before
    // it was in order.
    const QString roster = env.writeFile(
        "org.json", R"({"success": true, "rightBackJson": {"employeeList": [{"employeeId": "SOMEONE"}]}})");
    ZelkTestMessageServer server;
    startServer(server, {"--roster", "C1=" + roster});
    setLogin("127.0.0.1", QString::number(server.port()));
    TCPConnection connection(nullptr);
    // Two refusals prove the retry; a single one would also be seen from a client that gave up.
    QTRY_VERIFY_WITH_TIMEOUT(events(server, "sign-in refused").size() >= 2, WaitMs);
    QVERIFY(!connection.isSignedIn());
    QCOMPARE(frames(server, "in", "TYPE_KEEPALIVE_REQUEST").size(), 0);
    ST_EmployeeInfo a;
    QList<ST_EmployeeInfo *> list{&a};
    QVERIFY(!connection.lookup()->GetEmployeeStatusAndIP(list, {}));
    // The ask is stopped in the client, before a request reaches the wire.
    QCOMPARE(frames(server, "in", "TYPE_IP_REQUEST").size(), 0);
    // Each refusal closes the link; the retry comes on the schedule.
    QVERIFY(events(server, "connect").size() >= 2);
}

void tst_TCPConnection::hostNameResolves()
{
    ZelkTestMessageServer server;
    startServer(server);
    setLogin("localhost", QString::number(server.port()));
    TCPConnection connection(nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(connection.isSignedIn(), WaitMs);
    QVERIFY(connection.serverAddress().isLoopback());

    // A name that does not resolve is retried, not given up.
    setLogin("no-such-host.invalid", QString::number(server.port()), "E2");
    // Names ending in .invalid are reserved and do not resolve. The wait below spans two reconnect
    // periods of failed tries.
    TCPConnection lost(nullptr);
    QTest::qWait(800);
    QVERIFY(!lost.isConnected());
    // Just the login record changes. The same object gets through with the new host, so it has to
    // read the record again when it retries.
    setLogin("127.0.0.1", QString::number(server.port()), "E2");
    QTRY_VERIFY_WITH_TIMEOUT(lost.isSignedIn(), WaitMs);
}

void tst_TCPConnection::noIdentityConnectsNothing()
{
    ZelkTestMessageServer server;
    startServer(server);
    // The server is up and reachable and only the employee id is empty, so the missing user is
    // what holds the client back.
    setLogin("127.0.0.1", QString::number(server.port()), "");
    TCPConnection connection(nullptr);
    // Over two reconnect periods, so the retries are covered as well as the first try.
    QTest::qWait(700);
    QCOMPARE(events(server, "connect").size(), 0);
    ST_EmployeeInfo a;
    QList<ST_EmployeeInfo *> list{&a};
    QVERIFY(!connection.lookup()->GetEmployeeStatusAndIP(list, {}));
    // The next reconnect tick finds the account.
    setLogin("127.0.0.1", QString::number(server.port()), "E1");
    QTRY_VERIFY_WITH_TIMEOUT(connection.isSignedIn(), WaitMs);
}

void tst_TCPConnection::lookUpAgainstServer()
{
    // Status pushes would answer in between; this test counts look-ups.
    ZelkTestMessageServer server;
    startServer(server, {"--no-status-push"});
    setLogin("127.0.0.1", QString::number(server.port()));
    // nullptr takes the user from the login record, while the others sign in with the identity
    // given. E4 is on the same server but in company C2.
    TCPConnection me(nullptr);
    TCPConnection b(identity("E2"));
    TCPConnection c(identity("E3"));
    TCPConnection other(identity("E4", "C2"));
    QTRY_VERIFY_WITH_TIMEOUT(me.isSignedIn() && b.isSignedIn() && c.isSignedIn() && other.isSignedIn(), WaitMs);

    ST_EmployeeInfo e2, e3, e4, self;
    e2.employeeId = "E2";
    e3.employeeId = "E3";
    e4.employeeId = "E4";
    self.employeeId = "E1";
    // The list mixes the cases: two colleagues, the asker himself, and one whom the server must
    // not report.
    QList<ST_EmployeeInfo *> list{&e2, &self, &e3, &e4};
    // Four records have to go out in one request, so the count may rise by no more than 1.
    const int before = frames(server, "in", "TYPE_IP_REQUEST").size();
    QSignalSpy answered(me.lookup(), &ZelkColleagueLookup::sigEmployeeStatusGet);
    QVERIFY(me.lookup()->GetEmployeeStatusAndIP(list, {}));
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, WaitMs);
    QCOMPARE(frames(server, "in", "TYPE_IP_REQUEST").size(), before + 1);
    QCOMPARE(e2.ipv4List, identity("E2").ipv4List);
    QCOMPARE(e3.ipv4List, identity("E3").ipv4List);
    // The receiving side trusts what the server answered, and nothing for
    // a user it did not report.
    const quint32 e2Address = identity("E2").ipv4List.first();
    QVERIFY(ZelkFileTransferOptionIntf::instance()->isKnownAddress("E2", e2Address));
    QVERIFY(!ZelkFileTransferOptionIntf::instance()->isKnownAddress("E4", e2Address));
    // All on one public address with the asker: the same network.
    QCOMPARE(e2.status, 0);
    QCOMPARE(e3.status, 0);
    QCOMPARE(self.status, 0);
    // Another company's user is not reported.
    QCOMPARE(e4.status, 2);
    QVERIFY(e4.ipv4List.isEmpty());

    // Another public address: online elsewhere.
    server.control(QJsonObject{{"cmd", "internet-ip"}, {"id", "E3"}, {"address", "203.0.113.7"}});
    // Mark 2 lets an ONLINE answer set the status afresh, as in the first rows of
    // applyIpResponse_data(). E3 then gets status 1 and mark 1 for his new public address, while
    // E2, still on the asker's, comes out as 0.
    e2.statusMark = e3.statusMark = self.statusMark = 2;
    QVERIFY(me.lookup()->GetEmployeeStatusAndIP(list, {}));
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 2, WaitMs);
    QCOMPARE(e3.status, 1);
    QCOMPARE(e3.statusMark, 1);
    QCOMPARE(e3.internetIp, QHostAddress("203.0.113.7").toIPv4Address());
    QCOMPARE(e2.status, 0);
}

void tst_TCPConnection::pushedNoticeReachesTheBus()
{
    // A recording centre: the centre's window and mutex, taking command 5.
    PlatformMessageReceiver centre;
    QVERIFY(centre.isValid());
    // The property marks the window as the centre's, and the mutex stands for a running centre.
    // Both have to be there before the push comes.
    centre.setProp(VekMessageCenter::CenterWindowProp, 1);
    VekMutexUtils mutex;
    mutex.createMutex(VekMessageCenter::MutexName);
    QList<QJsonObject> received;
    centre.setHandler([&](const PlatformWindowMessage &m) -> qint64 {
        if (m.copyDataCode == VekMessageCenter::CmdSendMessage) {
            QByteArray data = m.copyData;
            // Zero bytes at the end are cut off, since fromJson() would take them for stray data
            // and give an empty object.
            while (data.endsWith('\0'))
                data.chop(1);
            received << QJsonDocument::fromJson(data).object();
        }
        return 1;
    });

    ZelkTestMessageServer server;
    startServer(server);
    setLogin("127.0.0.1", QString::number(server.port()));
    TCPConnection connection(nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(connection.isSignedIn(), WaitMs);
    server.control(QJsonObject{{"cmd", "push"}, {"id", "E1"}, {"appType", 3}, {"content", "hello"}});
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, WaitMs);
    // The body is the text that pushedNoticeText() gives for a notice without a time, now wrapped
    // in a bus message.
    QCOMPARE(received.first().value("VekMessageID").toInt(), 334);
    QCOMPARE(received.first().value("VekMessageBody").toString(), QString("Apptype=3|hello|"));
    QCOMPARE(received.first().value("VekMessageSendType").toInt(), 2);
}

void tst_TCPConnection::statusPushRefreshes()
{
    ZelkTestMessageServer server;
    // The server's own pushes are off, so the one sent by command below is the one that counts.
    startServer(server, {"--no-status-push"});
    setLogin("127.0.0.1", QString::number(server.port()));
    TCPConnection connection(nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(connection.isSignedIn(), WaitMs);
    ST_EmployeeInfo e2;
    e2.employeeId = "E2";
    e2.status = 1;
    e2.statusMark = 1;
    QList<ST_EmployeeInfo *> list{&e2};
    QSignalSpy answered(connection.lookup(), &ZelkColleagueLookup::sigEmployeeStatusGet);
    QVERIFY(connection.lookup()->GetEmployeeStatusAndIP(list, {}));
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, WaitMs);
    const int asked = frames(server, "in", "TYPE_IP_REQUEST").size();
    // E2 has no connection here, so the first answer already left him at 2. Put back to 1 by hand,
    // the status can return to 2 only through the push or the look-up it causes.
    e2.status = 1;
    server.control(QJsonObject{{"cmd", "status"}, {"to", "E1"},
                               {"ids", QJsonArray{QJsonObject{{"id", "E2"}, {"status", "OFFLINE"}}}}});
    // At least 2 and not exactly 2, since the push and the address answer after it may both
    // signal.
    QTRY_VERIFY_WITH_TIMEOUT(answered.count() >= 2, WaitMs);
    QCOMPARE(e2.status, 2);
    // The push makes the client ask again by itself, and once only.
    QTRY_COMPARE_WITH_TIMEOUT(frames(server, "in", "TYPE_IP_REQUEST").size(), asked + 1, WaitMs);
}

void tst_TCPConnection::answerAfterReloadWritesHeldRecords()
{
    // The asker lets go of its load (a reload, or its window closed) before
    // the answer comes: the answer and a later status push still write into
    // live records, and the next ask lets the old load go once every ask of
    // it is answered. Without the server's own pushes the first answer is
    // the address answer.
    ZelkTestMessageServer server;
    startServer(server, {"--no-status-push"});
    setLogin("127.0.0.1", QString::number(server.port()));
    TCPConnection connection(nullptr);
    // Held by pointer so that he can be signed out in the middle of the test.
    auto colleague = std::make_unique<TCPConnection>(identity("E2"));
    QTRY_VERIFY_WITH_TIMEOUT(connection.isSignedIn() && colleague->isSignedIn(), WaitMs);
    auto load = QSharedPointer<ZelkOrganizationLoad>::create();
    ST_EmployeeInfo *e2 = load->newEmployee();
    e2->employeeId = "E2";
    e2->status = 1;
    e2->statusMark = 1;
    QList<ST_EmployeeInfo *> list{e2};
    QSignalSpy answered(connection.lookup(), &ZelkColleagueLookup::sigEmployeeStatusGet);
    // The second argument passes shares of the loads that the records live in. The list holds raw
    // pointers, which keep nothing alive by themselves.
    QVERIFY(connection.lookup()->GetEmployeeStatusAndIP(list, {load}));
    // Nothing is read before the event loop runs: the answer comes after.
    const QWeakPointer<ZelkOrganizationLoad> old = load;
    load.reset();
    list.clear();
    QTRY_VERIFY_WITH_TIMEOUT(answered.count() >= 1, WaitMs);
    // The caller's share is gone, so the load lives on through the look-up alone. That is what
    // lets e2 be read from here on.
    QVERIFY(old);
    QCOMPARE(e2->ipv4List, identity("E2").ipv4List);
    QCOMPARE(e2->status, 1);
    // He signs out; the push and the address answer it brings both say so.
    colleague.reset();
    // Asks the server for its users, as it takes a moment to notice the sign-out. Waiting for that
    // keeps the look-up caused by the push from finding him still online.
    const auto signedIn = [&server] {
        for (const QJsonValue &user : server.control(QJsonObject{{"cmd", "users"}}).value("users").toArray()) {
            if (user.toObject().value("id").toString() == "E2")
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!signedIn(), WaitMs);
    server.control(QJsonObject{{"cmd", "status"}, {"to", "E1"},
                               {"ids", QJsonArray{QJsonObject{{"id", "E2"}, {"status", "OFFLINE"}}}}});
    QTRY_COMPARE_WITH_TIMEOUT(e2->status, 2, WaitMs);

    auto next = QSharedPointer<ZelkOrganizationLoad>::create();
    ST_EmployeeInfo *again = next->newEmployee();
    again->employeeId = "E2";
    QList<ST_EmployeeInfo *> nextList{again};
    QVERIFY(connection.lookup()->GetEmployeeStatusAndIP(nextList, {next}));
    // Once the address ask the push brought is answered too.
    QTRY_VERIFY_WITH_TIMEOUT(!old, WaitMs);
}

void tst_TCPConnection::overlappingAsksEachGetTheirAnswer_data()
{
    QTest::addColumn<int>("firstAskExtra"); // further colleagues of the first ask
    QTest::addColumn<QStringList>("secondAsk");
    QTest::addColumn<bool>("secondAnsweredFirst");
    QTest::addColumn<int>("answers");
    QTest::newRow("a second window asks before the first answer") << 0 << QStringList{"E2", "E3"} << false << 2;
    QTest::newRow("the server answers the second ask first") << 0 << QStringList{"E2", "E3"} << true << 2;
    // Past the server's bound of destinations: it drops that ask unanswered.
    // The answer to the second names E2 alone, whom the first named too.
    QTest::newRow("the first ask dropped by the server") << 1024 << QStringList{"E2"} << false << 1;
}

void tst_TCPConnection::overlappingAsksEachGetTheirAnswer()
{
    // A window asks for E2 (a Send to him), and before the answer another
    // asks for E2 and E3 (the organisation after its load); a busy server
    // may answer the second first. Each list gets its own answer, and says
    // which ask it answered: E2 is online in both, never offline in the
    // first.
    QFETCH(int, firstAskExtra);
    QFETCH(QStringList, secondAsk);
    QFETCH(bool, secondAnsweredFirst);
    QFETCH(int, answers);
    ZelkTestMessageServer server;
    startServer(server, {"--no-status-push"});
    setLogin("127.0.0.1", QString::number(server.port()));
    TCPConnection connection(nullptr);
    TCPConnection e2(identity("E2"));
    TCPConnection e3(identity("E3"));
    QTRY_VERIFY_WITH_TIMEOUT(connection.isSignedIn() && e2.isSignedIn() && e3.isSignedIn(), WaitMs);
    // The records start at status 2 with mark 1, so a status of 1 afterwards can only have come
    // from an answer.
    const auto records = [](const QSharedPointer<ZelkOrganizationLoad> &load, const QStringList &ids) {
        QList<ST_EmployeeInfo *> list;
        for (const QString &id : ids) {
            ST_EmployeeInfo *e = load->newEmployee();
            e->employeeId = id;
            e->status = 2;
            e->statusMark = 1;
            list.append(e);
        }
        return list;
    };
    QStringList firstIds{"E2"};
    for (int i = 0; i < firstAskExtra; ++i)
        firstIds.append(QStringLiteral("X%1").arg(i));
    auto sendLoad = QSharedPointer<ZelkOrganizationLoad>::create();
    QList<ST_EmployeeInfo *> send = records(sendLoad, firstIds);
    auto orgLoad = QSharedPointer<ZelkOrganizationLoad>::create();
    QList<ST_EmployeeInfo *> org = records(orgLoad, secondAsk);
    // The hold has to be in place before the first ask goes out. The server then keeps that one
    // back and answers the second ahead of it.
    if (secondAnsweredFirst)
        QCOMPARE(server.control(QJsonObject{{"cmd", "hold-look-up"}, {"id", "E1"}}).value("ok"), QJsonValue(true));
    QSignalSpy answered(connection.lookup(), &ZelkColleagueLookup::sigEmployeeStatusGet);
    const quint64 sendAsk = connection.lookup()->GetEmployeeStatusAndIP(send, {sendLoad});
    const quint64 orgAsk = connection.lookup()->GetEmployeeStatusAndIP(org, {orgLoad});
    // Both ids must be other than 0, the value of a refused ask, and must differ, since the id is
    // what tells the two answers apart.
    QVERIFY(sendAsk && orgAsk && sendAsk != orgAsk);
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), answers, WaitMs);
    // The wait above ends as soon as the count is right, so this gives a surplus answer time to
    // show up.
    QTest::qWait(200);
    QCOMPARE(answered.count(), answers);
    // Each answer names the ask it was written for, in the order they came.
    QList<quint64> asks;
    // The signal's first argument is the id that GetEmployeeStatusAndIP() returned for the ask.
    for (const QList<QVariant> &signal : qAsConst(answered))
        asks << signal.at(0).toULongLong();
    if (answers == 1)
        QCOMPARE(asks, QList<quint64>{orgAsk});
    else
        QCOMPARE(asks, secondAnsweredFirst ? (QList<quint64>{orgAsk, sendAsk}) : (QList<quint64>{sendAsk, orgAsk}));
    QCOMPARE(org.at(0)->ipv4List, identity("E2").ipv4List);
    if (org.size() > 1)
        QCOMPARE(org.at(1)->ipv4List, identity("E3").ipv4List);
    QCOMPARE(org.at(0)->status, 1);
    // Without extra names both lists were answered. With them the first ask was dropped, and its
    // record for E2 must look as it did at the start, although E2 is online in the other list.
    if (firstAskExtra == 0) {
        QCOMPARE(send.at(0)->ipv4List, identity("E2").ipv4List);
        QCOMPARE(send.at(0)->status, 1);
    } else {
        QVERIFY(send.at(0)->ipv4List.isEmpty());
        QCOMPARE(send.at(0)->status, 2);
    }
}

void tst_TCPConnection::askAfterTheLinkCameBackGetsItsAnswer_data()
{
    QTest::addColumn<bool>("askOut");
    QTest::newRow("an ask out when the link drops") << true;
    QTest::newRow("no ask out when the link drops") << false;
}

void tst_TCPConnection::askAfterTheLinkCameBackGetsItsAnswer()
{
    // The server holds an ask for E2 when the link drops; the link comes
    // back and the same colleague is asked for again. That answer is the
    // new ask's, and the lost ask's records are left as they were.
    QFETCH(bool, askOut);
    ZelkTestMessageServer server;
    startServer(server, {"--no-status-push"});
    setLogin("127.0.0.1", QString::number(server.port()));
    TCPConnection connection(nullptr);
    TCPConnection e2(identity("E2"));
    QTRY_VERIFY_WITH_TIMEOUT(connection.isSignedIn() && e2.isSignedIn(), WaitMs);
    const auto records = [](const QSharedPointer<ZelkOrganizationLoad> &load) {
        ST_EmployeeInfo *e = load->newEmployee();
        e->employeeId = "E2";
        e->status = 2;
        e->statusMark = 1;
        return QList<ST_EmployeeInfo *>{e};
    };
    // Built in both rows but asked for in the first alone, so that the closing checks can be the
    // same.
    auto lostLoad = QSharedPointer<ZelkOrganizationLoad>::create();
    QList<ST_EmployeeInfo *> lost = records(lostLoad);
    QSignalSpy answered(connection.lookup(), &ZelkColleagueLookup::sigEmployeeStatusGet);
    if (askOut) {
        QCOMPARE(server.control(QJsonObject{{"cmd", "hold-look-up"}, {"id", "E1"}}).value("ok"), QJsonValue(true));
        QVERIFY(connection.lookup()->GetEmployeeStatusAndIP(lost, {lostLoad}));
        // Waits until the server has the ask in hand. If the link were dropped sooner, it might go
        // before the ask arrived, and the lost ask would not be tested.
        QTRY_COMPARE_WITH_TIMEOUT(events(server, "held").size(), 1, WaitMs);
    }
    QCOMPARE(server.control(QJsonObject{{"cmd", "drop"}, {"id", "E1"}}).value("ok"), QJsonValue(true));
    // Down first, then up: without this wait the next one could be met by the link that is about
    // to go.
    QTRY_VERIFY_WITH_TIMEOUT(!connection.isSignedIn(), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(connection.isSignedIn(), WaitMs);

    auto nextLoad = QSharedPointer<ZelkOrganizationLoad>::create();
    QList<ST_EmployeeInfo *> next = records(nextLoad);
    const quint64 ask = connection.lookup()->GetEmployeeStatusAndIP(next, {nextLoad});
    QVERIFY(ask);
    // One answer in both rows: the ask lost with the old link must not add one of its own.
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, WaitMs);
    QCOMPARE(answered.first().at(0).toULongLong(), ask);
    QCOMPARE(next.first()->ipv4List, identity("E2").ipv4List);
    QCOMPARE(next.first()->status, 1);
    // No answer belongs to these records, so they keep their empty address list and the status 2
    // they were built with.
    QVERIFY(lost.first()->ipv4List.isEmpty());
    QCOMPARE(lost.first()->status, 2);
}

void tst_TCPConnection::signOutAtTeardown_data()
{
    QTest::addColumn<bool>("serverStalled");
    QTest::newRow("server reads") << false;
    QTest::newRow("server stalled behind queued relay data") << true;
}

void tst_TCPConnection::signOutAtTeardown()
{
    // The sign-out is written when the link goes; a server that reads
    // nothing more does not hold the teardown (the plug-in's release).
    QFETCH(bool, serverStalled);
    ZelkTestMessageServer server;
    startServer(server);
    setLogin("127.0.0.1", QString::number(server.port()));
    // Held by pointer, so that the teardown happens at reset(), while the server is still there to
    // be checked.
    auto connection = std::make_unique<TCPConnection>(nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(connection->isSignedIn(), WaitMs);
    const pid_t pid = pid_t(server.process().processId());
    if (serverStalled) {
        // SIGSTOP freezes the server without closing its sockets: for the client the link still
        // stands, but nothing is read at the other end.
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        auto header = QSharedPointer<Zelk::p2p_TransferFileData_Request>::create();
        header->set_fileflag(0);
        header->set_fileaddr(0);
        // Sent 200 times, this makes 38 million bytes.
        const QByteArray block(190000, 'x');
        // Far more than the socket buffers take: most of it stays queued.
        for (int i = 0; i < 200; ++i)
            QVERIFY(connection->startTransferDataExchange(
                ZelkFrame::buildInner(header, Zelk::TYPE_TRANSFERFILEDATA_REQUEST, block.constData(), block.size()),
                "E2"));
    }
    // The step under test: the destructor has to return although the queued data cannot leave.
    connection.reset();
    if (serverStalled) {
        // The server is woken before its object goes, since a stopped process does not act on a
        // request to end until it continues. The sign-out frame is checked only in the row where
        // the server reads.
        QCOMPARE(::kill(pid, SIGCONT), 0);
        return;
    }
    // Looked up in the server's trace after the client is gone, so the frame has truly arrived,
    // and exactly once.
    QTRY_COMPARE_WITH_TIMEOUT(frames(server, "in", "TYPE_LOGOUT_REQUEST").size(), 1, WaitMs);
}

// The test class has Q_OBJECT but lives in a .cpp, so its moc output has to be included by hand
// after it.
ZELK_TEST_MAIN(tst_TCPConnection)
#include "tst_tcpconnection.moc"
