/*
 * Checks how users on one LAN find each other: UDPConnection turns broadcast login datagrams into
 * a table of employees and answers look-ups from that table. The in-process tests send hand-built
 * datagrams and read the table behind ZelkFileTransferOptionIntf::instance(), which they share, so
 * they clear it before use. The two-agent tests start real processes with one port number, send
 * them JSON commands on standard input and read JSON event lines back. The last test replays
 * stored fuzz inputs through PresenceFuzz.
 */
#include "PresenceFuzz.h"
#include "ZelkFuzzReplay.h"
#include "ZelkHeldPort.h"
#include "ZelkTestEnvironment.h"

#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "Interfaces/VekLoginRecord.h"
#include "FileTrans/Connection/UDPConnection.h"
#include "FileTrans/ProtoClass/ZelkFrame.h"
#include "FileTrans/Records/ZelkFileTransferOptionIntf.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUdpSocket>
#include <QtTest>

namespace {

constexpr int WaitMs = ZelkTestHangMs;
const QHostAddress Broadcast("127.255.255.255");

// Builds one announcement with the product's own framing, so a test can damage a copy of a frame
// that is otherwise well formed.
QByteArray loginFrame(const char *id, const char *company, QList<qint32> ips)
{
    auto m = new Zelk::Login_Request;
    m->set_employeeid(id);
    m->set_quorlorgid(company);
    for (qint32 ip : ips)
        m->add_clientip(ip);
    const ZelkByteArrayPtr f = ZelkFrame::build(ZelkMessagePtr(m), Zelk::TYPE_LOGIN_REQUEST);
    // A deep copy, because the frame is released when f goes out of scope.
    return QByteArray(f->data(), f->length());
}

// One agent process: a signed-in client with its module started.
class Agent
{
public:
    // A failed QVERIFY returns from the test at once, so the process is ended here and not by a
    // command at the end of each test.
    ~Agent()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Returns true once the agent has printed its "ready" line. Agents that are to meet get the
    // same lanPort; what tells them apart is the id and, where wanted, the addresses.
    bool start(ZelkTestEnvironment &env, const QString &id, const QString &addresses, quint16 lanPort)
    {
        const QString account = env.writeFile(
            "account-" + id + ".json",
            QJsonDocument(QJsonObject{{"account", id},
                                      {"employeeId", id},
                                      {"loginCode", "L-" + id},
                                      {"organizationId", "G-" + id},
                                      {"companies", QJsonArray{QJsonObject{{"id", "C1"}, {"name", "Firm"}}}},
                                      // No server runs: the presence alone answers.
                                      {"messageServerHost", "127.0.0.1"},
                                      {"messageServerPort", "1"}})
                .toJson());
        // Starts from the test's own environment. The address and broadcast variables that
        // initTestCase sets are inherited too, and are replaced below for this agent.
        QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
        pe.insert("ZELK_LOGIN_ACCOUNT", account);
        pe.insert("ZELK_LOCAL_IPV4", addresses);
        pe.insert("ZELK_LAN_BROADCAST", Broadcast.toString());
        pe.insert("ZELK_LAN_PORT", QString::number(lanPort));
        pe.insert("ZELK_FT_RECONNECT_MS", "60000");
        m_process.setProcessEnvironment(pe);
        // Only standard error is passed through to the test's output; standard output stays
        // readable here, since the event lines arrive on it.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(qEnvironmentVariable("ZELK_FT_AGENT"), QStringList());
        return waitFor("ready");
    }

    void send(const QJsonObject &command)
    {
        // Compact JSON holds no line break, so the newline marks the end of the command.
        m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        m_process.waitForBytesWritten(1000);
    }

    // The next line with this event (earlier lines are consumed).
    bool waitFor(const QString &event, QJsonObject *line = nullptr, int timeoutMs = WaitMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            // Buffered lines are used up before the process state is looked at, so an event
            // printed just before the agent ended is still found. Lines with other events are
            // dropped: wait for events in the order they come.
            while (m_process.canReadLine()) {
                const QJsonObject o = QJsonDocument::fromJson(m_process.readLine()).object();
                if (o.value("event").toString() == event) {
                    if (line)
                        *line = o;
                    return true;
                }
            }
            if (m_process.state() == QProcess::NotRunning)
                return false;
            // A short wait without an event loop. Its result does not matter, since the outer loop
            // checks lines, state and time again.
            m_process.waitForReadyRead(50);
        }
        return false;
    }

    // Asks the agent afresh on each call, so it can be polled with QTRY. Without an answer the
    // object is empty, which reads as an empty table.
    QJsonObject table()
    {
        send({{"cmd", "presence"}});
        QJsonObject line;
        waitFor("presence", &line);
        return line.value("table").toObject();
    }

    QProcess m_process;
};

} // namespace

class tst_UDPConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hostileDatagramsAreDropped_data();
    void hostileDatagramsAreDropped();
    void lookUpFromTheTable();
    void twoAgentsFindEachOther();
    void agentsSharingAddressesStillAnswer();
    void fuzzFixtures_data();
    void fuzzFixtures();
};

void tst_UDPConnection::initTestCase()
{
    VekLoginOptionIntf *option = VekLoginLibrary::loginOptionIntf();
    QVERIFY2(option, "login stand-in not found beside the test");
    VekLoginRecord record;
    // The tests rely on both values: "ME" is the id expected back from our own announcement, and
    // "C1" is the company whose announcements are accepted.
    record.employeeId = "ME";
    record.companyId = "C1";
    option->setCurrentUser(record);
    // Set before any UDPConnection is made in this process.
    qputenv("ZELK_LOCAL_IPV4", "127.0.0.5");
    qputenv("ZELK_LAN_BROADCAST", "127.255.255.255");
}

void tst_UDPConnection::hostileDatagramsAreDropped_data()
{
    QTest::addColumn<QByteArray>("datagram");
    const QByteArray good = loginFrame("HOSTILE", "C1", {1});
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("five bytes") << good.left(5);
    QTest::newRow("L beyond the datagram") << good.left(good.size() - 1);
    // The frame opens with a four-byte L, then a two-byte H, high byte first. Byte 4 is the high
    // byte of H, so 0x7f makes H at least 32512, far more than this frame holds.
    QByteArray h = good;
    h[4] = char(0x7f); // H beyond L
    QTest::newRow("H beyond L") << h;
    QByteArray l = good;
    l[0] = char(0x7f); // L of two gigabytes
    QTest::newRow("huge L") << l;
    // L = 2 covers just the two bytes of H, and H = 0 leaves no header that could name a type.
    QTest::newRow("no message type") << QByteArray::fromHex("000000020000");
    // The lengths agree here, L = 6 being two bytes of H plus H = 4 header bytes, so only the
    // header's content can get it rejected.
    QTest::newRow("garbage header") << QByteArray::fromHex("00000006000412345678");
    // From here on the frames are well formed and must be dropped for what they say.
    QTest::newRow("empty id") << loginFrame("", "C1", {1});
    QTest::newRow("other company") << loginFrame("HOSTILE", "OTHER", {1});
}

void tst_UDPConnection::hostileDatagramsAreDropped()
{
    QFETCH(QByteArray, datagram);
    ZelkTestEnvironment env;
    ZelkFileTransferOptionIntf::instance()->clearEmployees();
    UDPConnection presence;
    QVERIFY(presence.isBound());
    const quint16 port = presence.port();
    // Our own announcement returns first.
    QTRY_VERIFY_WITH_TIMEOUT(ZelkFileTransferOptionIntf::instance()->containsEmployee("ME"), WaitMs);

    QUdpSocket sender;
    sender.writeDatagram(datagram, Broadcast, port);
    // A good announcement behind it shows the bad one has been read.
    sender.writeDatagram(loginFrame("AFTER", "C1", {2}), Broadcast, port);
    QTRY_VERIFY_WITH_TIMEOUT(ZelkFileTransferOptionIntf::instance()->containsEmployee("AFTER"), WaitMs);
    // The exact list of ids is compared, so an entry let in under any other id, an empty one
    // included, fails too.
    QCOMPARE(ZelkFileTransferOptionIntf::instance()->employees().keys(), (QStringList{"AFTER", "ME"}));
}

void tst_UDPConnection::lookUpFromTheTable()
{
    ZelkTestEnvironment env;
    ZelkFileTransferOptionIntf::instance()->clearEmployees();
    UDPConnection presence;
    QSignalSpy answered(&presence, &UDPConnection::sigEmployeeStatusGet);
    ST_EmployeeInfo a, b, c;
    a.employeeId = "A";
    b.employeeId = "B";
    c.employeeId = "C";
    // A stale address, which the look-up has to clear when B is not in the table.
    b.ipv4List = {9};
    QList<ST_EmployeeInfo *> list{&a, &b, &c};
    // Before any announcement (not even our own): nothing emitted.
    ZelkFileTransferOptionIntf::instance()->clearEmployees();
    // The look-up writes into the structures the list points to. Status 1 means not in the table,
    // 0 means found; an empty table is still a successful call.
    QVERIFY(presence.GetEmployeeStatusAndIP(list));
    QCOMPARE(answered.count(), 0);
    QCOMPARE(b.status, 1);
    QVERIFY(b.ipv4List.isEmpty());

    ST_EmployeeInfoTansfer seen;
    seen.employeeId = "B";
    seen.ipv4List = {7, 8};
    ZelkFileTransferOptionIntf::instance()->addEmployee(seen);
    QVERIFY(presence.GetEmployeeStatusAndIP(list));
    // One signal for the whole list, although A and C are still unknown.
    QCOMPARE(answered.count(), 1);
    QCOMPARE(b.status, 0);
    QCOMPARE(b.ipv4List, (QList<quint32>{7, 8}));
    QCOMPARE(a.status, 1);
    QCOMPARE(c.status, 1);
    ZelkFileTransferOptionIntf::instance()->clearEmployees();
}

void tst_UDPConnection::twoAgentsFindEachOther()
{
    ZelkTestEnvironment env;
    // Declared before the agents, so it is destroyed after both of them.
    const ZelkHeldPort held;
    const quint16 port = held.port();
    Agent b;
    QVERIFY(b.start(env, "B", "127.0.0.3", port));
    QTRY_VERIFY_WITH_TIMEOUT(b.table().contains("B"), WaitMs);
    Agent a;
    QVERIFY(a.start(env, "A", "127.0.0.2", port));
    // B announced itself before A existed, so A can know B only because B spoke again after A came
    // up.
    QTRY_VERIFY_WITH_TIMEOUT(a.table().keys() == (QStringList{"A", "B"}), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(b.table().keys() == (QStringList{"A", "B"}), WaitMs);
    QCOMPARE(a.table().value("B").toArray(), QJsonArray{"127.0.0.3"});
    QCOMPARE(b.table().value("A").toArray(), QJsonArray{"127.0.0.2"});

    // Not signed in at the server: the look-up comes from the LAN.
    a.send({{"cmd", "lookup"}, {"ids", QJsonArray{"B", "NOBODY"}}});
    QJsonObject answer;
    QVERIFY(a.waitFor("lookup", &answer));
    QCOMPARE(answer.value("via").toString(), QString("lan"));
    const QJsonArray rows = answer.value("result").toArray();
    // The rows follow the order of the ids asked for: B first, then NOBODY.
    QCOMPARE(rows.at(0).toObject().value("status").toInt(), 0);
    QCOMPARE(rows.at(0).toObject().value("ips").toArray(), QJsonArray{"127.0.0.3"});
    QCOMPARE(rows.at(1).toObject().value("status").toInt(), 1);

    // A repeated sign-in with other addresses changes nothing.
    QUdpSocket sender;
    sender.writeDatagram(loginFrame("B", "C1", {0x01020304}), Broadcast, port);
    // Nothing visible happens when the announcement is ignored, so there is no event to wait for,
    // only a fixed time.
    QTest::qWait(300);
    QCOMPARE(a.table().value("B").toArray(), QJsonArray{"127.0.0.3"});

    // A sign-out removes.
    b.send({{"cmd", "release"}});
    QVERIFY(b.waitFor("released"));
    QTRY_VERIFY_WITH_TIMEOUT(a.table().keys() == QStringList{"A"}, WaitMs);
}

void tst_UDPConnection::agentsSharingAddressesStillAnswer()
{
    // Two users on one computer: their own announcements are told apart by id.
    ZelkTestEnvironment env;
    const ZelkHeldPort held;
    const quint16 port = held.port();
    Agent b;
    // Same address and same port for both. If an agent knew its own announcements by address, it
    // would drop the other's and each table would stay at one entry.
    QVERIFY(b.start(env, "B", "127.0.0.2", port));
    Agent a;
    QVERIFY(a.start(env, "A", "127.0.0.2", port));
    QTRY_VERIFY_WITH_TIMEOUT(a.table().keys() == (QStringList{"A", "B"}), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(b.table().keys() == (QStringList{"A", "B"}), WaitMs);
}

void tst_UDPConnection::fuzzFixtures_data()
{
    // The fuzzer's seeds and every input it ever found.
    ZelkFuzzReplay::addRows(QStringLiteral("presence"));
}

void tst_UDPConnection::fuzzFixtures()
{
    QFETCH(QString, path);
    QFETCH(bool, seed);
    const QByteArray input = ZelkFuzzReplay::read(path);
    // For inputs that are not seeds the count is not checked; getting through the run without a
    // crash is the test.
    const int decoded = PresenceFuzz::run(ZelkFuzzReplay::bytes(input), size_t(input.size()));
    // Every datagram of a seed is a real announcement.
    if (seed)
        QVERIFY(decoded > 0);
}

ZELK_TEST_MAIN(tst_UDPConnection)
#include "tst_udpconnection.moc"
