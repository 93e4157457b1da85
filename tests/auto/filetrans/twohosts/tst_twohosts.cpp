#include "ZelkRigAgent.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestMessageServer.h"
#include "ZelkTransferTestFiles.h"

#include "Base/TvMD5.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <unistd.h>

namespace {

constexpr int WaitMs = 60000;

// Runs "ip args..."; true on exit code 0.
bool ip(const QStringList &args, QString *error = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ip"), args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QString::fromLocal8Bit(p.readAll()).trimmed();
        return false;
    }
    return true;
}

// Whether the interface reports its carrier ("state UP").
bool linkUp(const QString &ns, const QString &device)
{
    QProcess p;
    p.start(QStringLiteral("ip"), {"-n", ns, "-o", "link", "show", "dev", device});
    return p.waitForFinished(10000) && p.readAllStandardOutput().contains("state UP");
}

} // namespace

// Two machines as the kernel sees them: two network namespaces joined by a
// veth pair, 10.46.0.1 and 10.46.0.2, each with nothing but its loopback
// and that link. The message server and agent A live in the first, agent B
// in the second. No address, port or broadcast variable is set: each agent
// finds its addresses on its interfaces and listens on the real port.
class tst_TwoHosts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void addressesComeFromTheInterfaces();
    void directTransferArrivesWithoutTheRelay();
    void blockedDirectAddressFallsBackToTheRelay();
    void addressLeadingBackGoesThroughTheRelay_data();
    void addressLeadingBackGoesThroughTheRelay();
    void receiverGoneMidQuestionIsNoticed_data();
    void receiverGoneMidQuestionIsNoticed();

private:
    // A sends path to B, B accepts; returns the offer line B saw (its
    // "from" is empty for a relayed offer).
    QJsonObject sendAndReceive(const QString &path);
    int relayedFrames() const;

    ZelkTestEnvironment *m_env = nullptr;
    ZelkTestMessageServer m_server;
    ZelkRigAgent m_a, m_b;
    QString m_nsA, m_nsB;
    bool m_made = false;
    QString m_file;
};

void tst_TwoHosts::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("two-host test skipped: network namespaces need root");
    const QString tag = QString::number(QCoreApplication::applicationPid());
    m_nsA = "zelk-a-" + tag;
    m_nsB = "zelk-b-" + tag;
    QString error;
    if (!ip({"netns", "add", m_nsA}, &error))
        QSKIP(qPrintable("two-host test skipped: cannot make a network namespace: " + error));
    m_made = true;
    QVERIFY2(ip({"netns", "add", m_nsB}, &error), qPrintable(error));
    QVERIFY2(ip({"link", "add", "veth-za", "netns", m_nsA, "type", "veth", "peer", "name", "veth-zb", "netns", m_nsB},
                &error),
             qPrintable(error));
    QVERIFY(ip({"-n", m_nsA, "addr", "add", "10.46.0.1/24", "dev", "veth-za"}));
    QVERIFY(ip({"-n", m_nsB, "addr", "add", "10.46.0.2/24", "dev", "veth-zb"}));
    for (const QString &ns : {m_nsA, m_nsB})
        QVERIFY(ip({"-n", ns, "link", "set", "lo", "up"}));
    QVERIFY(ip({"-n", m_nsA, "link", "set", "veth-za", "up"}));
    QVERIFY(ip({"-n", m_nsB, "link", "set", "veth-zb", "up"}));
    // A link counts as up once it has its carrier, a moment after.
    QTRY_VERIFY_WITH_TIMEOUT(linkUp(m_nsA, "veth-za") && linkUp(m_nsB, "veth-zb"), 10000);

    m_env = new ZelkTestEnvironment;
    m_server.setLauncher({"ip", "netns", "exec", m_nsA});
    QVERIFY(m_server.start({"--listen", "0.0.0.0:0"}));

    ZelkRigAgent::Options a;
    a.id = "A";
    a.name = QStringLiteral("甲");
    a.loginCode = "jia";
    a.serverPort = m_server.port();
    a.seams = false;
    a.launcher = QStringList{"ip", "netns", "exec", m_nsA};
    ZelkRigAgent::Options b = a;
    b.id = "B";
    b.name = QStringLiteral("乙");
    b.loginCode = "yi";
    b.serverHost = "10.46.0.1";
    b.launcher = QStringList{"ip", "netns", "exec", m_nsB};
    QVERIFY(m_b.start(m_env->root(), b));
    QVERIFY(m_a.start(m_env->root(), a));
    // The real peer port: nothing told the agents otherwise.
    QCOMPARE(m_b.lines("listening").value(0).value("port").toInt(), 23455);

    m_file = zelkWriteFile(m_env->path("source/plan.bin"), zelkRandomBytes(3 * 1024 * 1024 + 17, 46));
    QVERIFY(!m_file.isEmpty());
}

void tst_TwoHosts::cleanupTestCase()
{
    m_a.kill9();
    m_b.kill9();
    m_server.process().kill();
    m_server.waitForExit();
    if (m_made) {
        ip({"netns", "del", m_nsA});
        ip({"netns", "del", m_nsB});
    }
    delete m_env;
}

void tst_TwoHosts::addressesComeFromTheInterfaces()
{
    // What each client told the server at sign-in: its link's address,
    // never a loopback address a colleague could not reach.
    const QJsonObject users = m_server.control(QJsonObject{{"cmd", "users"}});
    QVERIFY2(users.value("ok").toBool(), qPrintable(QJsonDocument(users).toJson()));
    QMap<QString, QJsonArray> clientIp;
    for (const QJsonValue &u : users.value("users").toArray())
        clientIp.insert(u.toObject().value("id").toString(), u.toObject().value("clientIp").toArray());
    const QByteArray seen = QJsonDocument(users).toJson(QJsonDocument::Compact);
    QVERIFY2(clientIp.value("A") == QJsonArray{"10.46.0.1"}, seen.constData());
    QVERIFY2(clientIp.value("B") == QJsonArray{"10.46.0.2"}, seen.constData());
}

QJsonObject tst_TwoHosts::sendAndReceive(const QString &path)
{
    QJsonObject offer;
    m_a.send({{"cmd", "send"}, {"ids", QJsonArray{"B"}}, {"paths", QJsonArray{path}}});
    if (!m_b.waitFor("offer", &offer, WaitMs))
        return QJsonObject();
    const int job = offer.value("job").toInt();
    m_b.send({{"cmd", "accept"}, {"job", job}});
    QJsonObject result;
    if (!m_b.waitFor("result", &result, WaitMs, [job](const QJsonObject &o) { return o.value("job").toInt() == job; })
        || result.value("state").toInt() != 4)
        return QJsonObject();
    QJsonObject sent;
    if (!m_a.waitFor("send result", &sent, WaitMs) || sent.value("code").toInt() != 0)
        return QJsonObject();
    return offer;
}

int tst_TwoHosts::relayedFrames() const
{
    int n = 0;
    for (const QJsonObject &line : m_server.trace()) {
        if (line.contains("innerType"))
            ++n;
    }
    return n;
}

void tst_TwoHosts::directTransferArrivesWithoutTheRelay()
{
    const int relayedBefore = relayedFrames();
    const QJsonObject offer = sendAndReceive(m_file);
    QVERIFY(!offer.isEmpty());
    // Over the link, from A's own address, and nothing through the server.
    QVERIFY2(QHostAddress(offer.value("from").toString())
                 .isEqual(QHostAddress("10.46.0.1"), QHostAddress::ConvertV4MappedToIPv4),
             qPrintable(offer.value("from").toString()));
    QCOMPARE(relayedFrames(), relayedBefore);
    const QString received = m_b.receiveFolder() + "/" + offer.value("name").toString() + "/plan.bin";
    QVERIFY(QFileInfo::exists(received));
    QCOMPARE(fileMD5(received), fileMD5(m_file));
}

void tst_TwoHosts::blockedDirectAddressFallsBackToTheRelay()
{
    // A may no longer reach any peer port: its connection attempts to B's
    // address are refused at once by A's own routing.
    QString error;
    QVERIFY2(ip({"-n", m_nsA, "rule", "add", "ipproto", "tcp", "dport", "23455", "prohibit"}, &error),
             qPrintable(error));
    const QString second = zelkWriteFile(m_env->path("source/second.bin"), zelkRandomBytes(700000, 47));
    const int relayedBefore = relayedFrames();
    const QJsonObject offer = sendAndReceive(second);
    ip({"-n", m_nsA, "rule", "del", "ipproto", "tcp", "dport", "23455", "prohibit"});
    QVERIFY(!offer.isEmpty());
    QCOMPARE(offer.value("from").toString(), QString());
    QVERIFY(relayedFrames() > relayedBefore);
    const QString received = m_b.receiveFolder() + "/" + offer.value("name").toString() + "/second.bin";
    QCOMPARE(fileMD5(received), fileMD5(second));
}

void tst_TwoHosts::addressLeadingBackGoesThroughTheRelay_data()
{
    QTest::addColumn<QString>("announced");
    QTest::newRow("a loopback address") << "127.0.0.1";
    QTest::newRow("the sender's own address") << "10.46.0.1";
}

void tst_TwoHosts::addressLeadingBackGoesThroughTheRelay()
{
    // The server gives B's address as one that leads A back to itself: A's
    // own listener answers and refuses a verification meant for B. That is
    // no refusal of B's, so the offer goes through the relay.
    QFETCH(QString, announced);
    const QJsonObject set =
        m_server.control(QJsonObject{{"cmd", "client-ip"}, {"id", "B"}, {"addresses", QJsonArray{announced}}});
    QVERIFY2(set.value("ok").toBool(), qPrintable(QJsonDocument(set).toJson()));
    const auto restore = qScopeGuard([this] {
        m_server.control(QJsonObject{{"cmd", "client-ip"}, {"id", "B"}, {"addresses", QJsonArray()}});
    });
    const QString file =
        zelkWriteFile(m_env->path("source/back-" + announced + ".bin"), zelkRandomBytes(600000, 48));
    const int relayedBefore = relayedFrames();
    const QJsonObject offer = sendAndReceive(file);
    QVERIFY(!offer.isEmpty());
    QCOMPARE(offer.value("from").toString(), QString());
    QVERIFY(relayedFrames() > relayedBefore);
    const QString received =
        m_b.receiveFolder() + "/" + offer.value("name").toString() + "/" + QFileInfo(file).fileName();
    QCOMPARE(fileMD5(received), fileMD5(file));
}

void tst_TwoHosts::receiverGoneMidQuestionIsNoticed_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("process killed") << true;
    // B's cable pulled: not a packet of B's arrives any more, no FIN, no RST.
    QTest::newRow("link dead") << false;
}

void tst_TwoHosts::receiverGoneMidQuestionIsNoticed()
{
    // B's user is asked whether to replace the file he already has and
    // takes his time, which A waits for without a bound of its own; B goes
    // away meanwhile, and A notices within its peer bound (shortened).
    QFETCH(bool, killed);
    const QString answer = m_env->path(killed ? "answer-killed" : "answer-dead");
    m_b.writeFile("answers.json",
                  QJsonDocument(QJsonObject{{QStringLiteral("是否覆盖"), QJsonObject{{"after", answer}}}}).toJson());
    m_a.setEnvironment({"ZELK_FT_PEER_WAIT_MS=3000"});
    QVERIFY(m_a.restart());
    const auto restore = qScopeGuard([this, answer] {
        zelkWriteFile(answer, "1");
        ip({"-n", m_nsB, "link", "set", "veth-zb", "up"});
        m_b.writeFile("answers.json", "{\"是否覆盖\": 0}");
    });
    // plan.bin is at B's target since the first transfer.
    m_a.send({{"cmd", "send"}, {"ids", QJsonArray{"B"}}, {"paths", QJsonArray{m_file}}});
    QJsonObject offer;
    QVERIFY(m_b.waitFor("offer", &offer, WaitMs));
    QVERIFY(!offer.value("from").toString().isEmpty());
    m_b.send({{"cmd", "accept"}, {"job", offer.value("job")}});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(answer + ".asked"), WaitMs);
    if (killed)
        m_b.kill9();
    else
        QVERIFY(ip({"-n", m_nsB, "link", "set", "veth-zb", "down"}));
    QJsonObject result;
    QVERIFY(m_a.waitFor("send result", &result, WaitMs));
    QCOMPARE(result.value("code").toInt(), 3);
    QJsonObject summary;
    QVERIFY(m_a.waitFor("send summary", &summary, WaitMs));
    QVERIFY2(summary.value("text").toString().contains(QStringLiteral("下线或者终止了接收您发送的文件")),
             qPrintable(summary.value("text").toString()));
    if (killed)
        QVERIFY(m_b.restart());
}

QTEST_GUILESS_MAIN(tst_TwoHosts)
#include "tst_twohosts.moc"
