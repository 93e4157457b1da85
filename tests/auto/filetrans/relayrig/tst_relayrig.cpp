#include "ZelkRigAgent.h"
#include "ZelkHeldPort.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestMessageServer.h"
#include "ZelkTestWebServices.h"
#include "ZelkTransferTestFiles.h"

#include "Base/TvMD5.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtTest>

namespace {

constexpr int WaitMs = 60000;

// The company's organisation: A in a department, D in its group; with
// `more`, a second department that a reload must show.
QByteArray organisation(bool more)
{
    QByteArray tree = R"([{"id":"dep","text":"研发部","children":[{"id":"grp","text":"一组"}]})";
    if (more)
        tree += R"(,{"id":"new","text":"新部门"})";
    tree += "]";
    return R"({"success":true,"rightBackJson":{"employeeList":[
        {"employeeId":"A","realName":"甲","mobilePhone":"1","organization":{"organizationId":"dep"}},
        {"employeeId":"D","realName":"丁","mobilePhone":"2","organization":{"organizationId":"grp"}}],
        "orgTree":)"
           + tree + "}}";
}

// File bytes the server took from `from` in relayed data frames, from the
// trace line `since` on.
qint64 relayedBytes(const QList<QJsonObject> &trace, const QString &from, int since = 0, QList<int> *sizes = nullptr)
{
    qint64 total = 0;
    for (int i = since; i < trace.size(); ++i) {
        const QJsonObject &line = trace.at(i);
        if (line.value("dir").toString() == "in" && line.value("id").toString() == from
            && line.value("innerName").toString() == "TYPE_TRANSFERFILEDATA_REQUEST") {
            total += line.value("innerPayload").toInt();
            if (sizes)
                sizes->append(line.value("innerPayload").toInt());
        }
    }
    return total;
}

} // namespace

// A and D announce addresses where nothing listens, so every Send between
// them falls back to the relay through the stand-in message server. The
// web-services stand-in serves their organisation, which is also the
// message server's roster.
class tst_RelayRig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void organisationAndReload();
    void directFailsAndTheRelayCarries();
    void nameTheReceiverCannotSaveIsExplained();
    void killedReceiverResumesThroughTheRelay();
    void verificationWhileRelayingToTheAsker();
    void receivingUserAnswersAfterThePeerBound();
    void receiverGoneMidQuestion_data();
    void receiverGoneMidQuestion();

private:
    // A sends paths to D; D accepts; returns A's summary.
    QJsonObject sendToD(const QStringList &paths);

    ZelkTestEnvironment *m_env = nullptr;
    // The numbers every agent binds at its own address.
    ZelkHeldPort m_peerPort;
    ZelkHeldPort m_lanPort;
    ZelkTestMessageServer m_server;
    ZelkTestWebServices m_web;
    ZelkRigAgent m_a, m_d;
    QString m_world;
    QString m_source;
};

void tst_RelayRig::initTestCase()
{
    m_env = new ZelkTestEnvironment;
    m_world = m_env->path("world");
    zelkWriteFile(m_world + "/world.json", "{}");
    zelkWriteFile(m_world + "/companies/C1/org.json", organisation(false));
    QVERIFY(m_server.start({"--roster", "C1=" + m_world + "/companies/C1/org.json"}));

    const quint16 peerPort = m_peerPort.port();
    const quint16 lanPort = m_lanPort.port();
    QVERIFY(peerPort && lanPort);
    ZelkRigAgent::Options a{"A", QStringLiteral("甲"), "jia", "127.0.0.2", "127.0.0.251", peerPort, lanPort,
                            m_server.port()};
    ZelkRigAgent::Options d{"D", QStringLiteral("丁"), "ding", "127.0.0.6", "127.0.0.250", peerPort, lanPort,
                            m_server.port()};
    m_a.prepare(m_env->root(), a);
    m_d.prepare(m_env->root(), d);
    QVERIFY(m_web.start({"--data", m_world, "--account", m_a.accountFile(), "--account", m_d.accountFile()}));
    a.cloudWebsite = d.cloudWebsite = m_web.url(QString());
    m_a.prepare(m_env->root(), a);
    m_d.prepare(m_env->root(), d);
    QVERIFY(m_d.restart());
    QVERIFY(m_a.restart());

    m_source = m_env->path("source");
}

void tst_RelayRig::cleanupTestCase()
{
    m_a.kill9();
    m_d.kill9();
    delete m_env;
}

QJsonObject tst_RelayRig::sendToD(const QStringList &paths)
{
    m_a.send({{"cmd", "send"}, {"ids", QJsonArray{"D"}}, {"paths", QJsonArray::fromStringList(paths)}});
    QJsonObject offer, summary;
    if (!m_d.waitFor("offer", &offer, WaitMs))
        return summary;
    m_d.send({{"cmd", "accept"}, {"job", offer.value("job")}});
    m_a.waitFor("send summary", &summary, WaitMs);
    return summary;
}

void tst_RelayRig::organisationAndReload()
{
    // The first load may have been reported while the agent was signing in.
    QJsonObject org;
    if (m_a.lines("org").isEmpty())
        QVERIFY(m_a.waitFor("org", &org, WaitMs));
    else
        org = m_a.lines("org").last();
    QVERIFY(org.value("loaded").toBool());
    QCOMPARE(org.value("company").toObject().value("id").toString(), QString("C1"));
    const QJsonArray tree = org.value("tree").toArray();
    QCOMPARE(tree.size(), 1);
    QCOMPARE(tree.at(0).toObject().value("text").toString(), QStringLiteral("研发部"));
    QCOMPARE(tree.at(0).toObject().value("employees").toArray(), QJsonArray{"A"});
    const QJsonObject group = tree.at(0).toObject().value("children").toArray().at(0).toObject();
    QCOMPARE(group.value("employees").toArray(), QJsonArray{"D"});
    // The colleagues' status was asked once the tree was in.
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            for (const QJsonObject &line : m_server.trace()) {
                if (line.value("id").toString() == "A" && line.value("name").toString() == "TYPE_IP_REQUEST")
                    return true;
            }
            return false;
        }(),
        WaitMs);

    // The organisation changes; a reload shows it.
    zelkWriteFile(m_world + "/companies/C1/org.json", organisation(true));
    m_a.send({{"cmd", "reload"}});
    QJsonObject reloading;
    QVERIFY(m_a.waitFor("reloading", &reloading, WaitMs));
    QCOMPARE(reloading.value("loaded").toBool(), false);
    QVERIFY(m_a.waitFor("org", &org, WaitMs));
    QVERIFY(org.value("loaded").toBool());
    QCOMPARE(org.value("tree").toArray().size(), 2);
    QCOMPARE(org.value("tree").toArray().at(1).toObject().value("text").toString(), QStringLiteral("新部门"));
    m_a.send({{"cmd", "org"}});
    QVERIFY(m_a.waitFor("org", &org, WaitMs));
    QCOMPARE(org.value("tree").toArray().size(), 2);
}

void tst_RelayRig::directFailsAndTheRelayCarries()
{
    const QString path = zelkWriteFile(m_source + "/450k.bin", zelkRandomBytes(450000, 1));
    const int since = m_server.trace().size();
    const QJsonObject summary = sendToD({path});
    QCOMPARE(summary.value("text").toString(), QStringLiteral("发送给[D]的文件被成功接收！"));
    // First the direct manager, then the relay manager for the same colleague.
    const QList<QJsonObject> started = m_a.lines("send started");
    QCOMPARE(started.size(), 2);
    QJsonObject end;
    QVERIFY(m_d.waitFor("file end", &end, WaitMs));
    QCOMPARE(end.value("md5").toString().toUpper(), fileMD5(path));
    QList<int> sizes;
    QCOMPARE(relayedBytes(m_server.trace(), "A", since, &sizes), qint64(450000));
    QCOMPARE(sizes, (QList<int>{199980, 199980, 50040}));
    QVERIFY(m_d.waitFor("result", nullptr, WaitMs));
}

void tst_RelayRig::nameTheReceiverCannotSaveIsExplained()
{
    // The relayed refusal carries its reason as the direct one does.
    const QString path = zelkWriteFile(m_source + "/a\\b.txt", zelkRandomBytes(3000, 3));
    const int offers = m_d.lines("offer").size();
    m_a.send({{"cmd", "send"}, {"ids", QJsonArray{"D"}}, {"paths", QJsonArray{path}}});
    QJsonObject summary, notTaken;
    QVERIFY(m_a.waitFor("send summary", &summary, WaitMs));
    QCOMPARE(summary.value("text").toString(),
             QStringLiteral("\r\nD：无法保存您发送的“a\\b.txt”，名称含有“/”或“\\”；\r\n"));
    QVERIFY(m_d.waitFor("not taken", &notTaken, WaitMs));
    QCOMPARE(notTaken.value("text").toString(),
             QStringLiteral("未接收甲(jia)发送的文件：无法保存“a\\b.txt”，名称含有“/”或“\\”。"));
    QCOMPARE(m_d.lines("offer").size(), offers);
}

void tst_RelayRig::killedReceiverResumesThroughTheRelay()
{
    const QString path = zelkWriteFile(m_source + "/big.bin", zelkRandomBytes(16 * 1024 * 1024, 2));
    m_server.control(QJsonObject{{"cmd", "relay-delay-ms"}, {"ms", 15}});
    m_a.send({{"cmd", "send"}, {"ids", QJsonArray{"D"}}, {"paths", QJsonArray{path}}});
    QJsonObject offer;
    QVERIFY(m_d.waitFor("offer", &offer, WaitMs));
    m_d.send({{"cmd", "accept"}, {"job", offer.value("job")}});
    int seen = 0;
    QVERIFY(m_d.waitFor("progress", nullptr, WaitMs, [&seen](const QJsonObject &o) {
        return o.value("current").toDouble() > 2 * 1024 * 1024 && ++seen >= 3;
    }));
    m_d.kill9();
    QJsonObject summary;
    QVERIFY(m_a.waitFor("send summary", &summary, WaitMs));
    QCOMPARE(summary.value("text").toString(), QStringLiteral("\r\nD：下线或者终止了接收您发送的文件；\r\n"));
    const QString partial = m_d.receiveFolder() + QStringLiteral("/甲(jia)/big.bin.zelktmp");
    const qint64 kept = QFileInfo(partial).size();
    QVERIFY2(kept > 0, qPrintable(partial));
    m_server.control(QJsonObject{{"cmd", "relay-delay-ms"}, {"ms", 0}});

    QVERIFY(m_d.restart());
    const int since = m_server.trace().size();
    QJsonObject start, end;
    m_a.send({{"cmd", "send"}, {"ids", QJsonArray{"D"}}, {"paths", QJsonArray{path}}});
    QVERIFY(m_d.waitFor("offer", &offer, WaitMs));
    m_d.send({{"cmd", "accept"}, {"job", offer.value("job")}});
    QVERIFY(m_d.waitFor("file start", &start, WaitMs));
    const qint64 offset = qint64(start.value("offset").toDouble());
    QVERIFY(offset > 0);
    QVERIFY(offset <= kept);
    QVERIFY(m_d.waitFor("file end", &end, WaitMs));
    QCOMPARE(end.value("md5").toString().toUpper(), fileMD5(path));
    QVERIFY(m_a.waitFor("send summary", &summary, WaitMs));
    QCOMPARE(summary.value("failures").toBool(), false);
    // Only what was outstanding crossed the server again.
    QCOMPARE(relayedBytes(m_server.trace(), "A", since), QFileInfo(path).size() - offset);

    // Once more: the identical target is skipped.
    const int before = m_server.trace().size();
    summary = sendToD({path});
    QCOMPARE(summary.value("failures").toBool(), false);
    QVERIFY(m_d.waitFor("file start", &start, WaitMs));
    QVERIFY(start.value("skipped").toBool());
    QCOMPARE(relayedBytes(m_server.trace(), "A", before), qint64(0));
}

void tst_RelayRig::verificationWhileRelayingToTheAsker()
{
    const QString path = zelkWriteFile(m_source + "/ask.bin", zelkRandomBytes(20000, 3));
    // A relays to D, whose user does not answer yet.
    m_a.send({{"cmd", "send"}, {"ids", QJsonArray{"D"}}, {"paths", QJsonArray{path}}});
    QJsonObject offer;
    QVERIFY(m_d.waitFor("offer", &offer, WaitMs));
    // D sends to A meanwhile: A answers "is sending".
    m_d.send({{"cmd", "send"}, {"ids", QJsonArray{"A"}}, {"paths", QJsonArray{path}}});
    QJsonObject result;
    QVERIFY(m_d.waitFor("send result", &result, WaitMs));
    QCOMPARE(result.value("code").toInt(), 7);
    QJsonObject summary;
    QVERIFY(m_d.waitFor("send summary", &summary, WaitMs));
    QCOMPARE(summary.value("text").toString(),
             QStringLiteral("\r\nA：正在给您发送文件，请等待接收完毕再行发送；\r\n"));
    m_d.send({{"cmd", "refuse"}, {"job", offer.value("job")}});
    QVERIFY(m_a.waitFor("send summary", &summary, WaitMs));
}

void tst_RelayRig::receivingUserAnswersAfterThePeerBound()
{
    // D is killed mid-file, then keeps a file of his own where the partial
    // lay, and A offers the file again: it resumes, and D's user is asked
    // at the file's start and answers only once A's peer bound (shortened)
    // has long passed. The relayed Send still completes.
    const qint64 size = 16 * 1024 * 1024;
    const QString path = zelkWriteFile(m_source + "/late.bin", zelkRandomBytes(size, 4));
    const QString target = m_d.receiveFolder() + QStringLiteral("/甲(jia)/late.bin");
    m_server.control(QJsonObject{{"cmd", "relay-delay-ms"}, {"ms", 15}});
    m_a.send({{"cmd", "send"}, {"ids", QJsonArray{"D"}}, {"paths", QJsonArray{path}}});
    QJsonObject offer;
    QVERIFY(m_d.waitFor("offer", &offer, WaitMs));
    m_d.send({{"cmd", "accept"}, {"job", offer.value("job")}});
    int seen = 0;
    QVERIFY(m_d.waitFor("progress", nullptr, WaitMs, [&seen](const QJsonObject &o) {
        return o.value("current").toDouble() > 2 * 1024 * 1024 && ++seen >= 3;
    }));
    m_d.kill9();
    QVERIFY(m_a.waitFor("send summary", nullptr, WaitMs));
    m_server.control(QJsonObject{{"cmd", "relay-delay-ms"}, {"ms", 0}});
    QVERIFY(QFileInfo::exists(target + ".zelktmp"));
    zelkWriteFile(target, "mine");
    const QString answer = m_env->path("late-answer");
    m_d.writeFile("answers.json",
                  QJsonDocument(QJsonObject{{QStringLiteral("是否覆盖"), QJsonObject{{"after", answer}}}}).toJson());
    m_a.setEnvironment({"ZELK_FT_PEER_WAIT_MS=1000"});
    QVERIFY(m_a.restart());
    QVERIFY(m_d.restart());
    m_a.send({{"cmd", "send"}, {"ids", QJsonArray{"D"}}, {"paths", QJsonArray{path}}});
    QJsonObject end, summary;
    QVERIFY(m_d.waitFor("offer", &offer, WaitMs));
    m_d.send({{"cmd", "accept"}, {"job", offer.value("job")}});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(answer + ".asked"), WaitMs);
    // Five times the bound while the question is open: A keeps waiting.
    QVERIFY(!m_a.waitFor("send result", nullptr, 5000));
    zelkWriteFile(answer, "1");
    QVERIFY(m_d.waitFor("file end", &end, WaitMs));
    m_d.writeFile("answers.json", "{\"是否覆盖\": 0}");
    QVERIFY(end.value("ok").toBool());
    QVERIFY(m_a.waitFor("send summary", &summary, WaitMs));
    QCOMPARE(summary.value("failures").toBool(), false);
    QFile own(target);
    QVERIFY(own.open(QIODevice::ReadOnly));
    QCOMPARE(own.readAll(), QByteArray("mine"));
    QCOMPARE(fileMD5(end.value("target").toString()), fileMD5(path));
}

void tst_RelayRig::receiverGoneMidQuestion_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("process killed") << true;
    // What the server does when it finds D's link dead.
    QTest::newRow("signed out by the server") << false;
}

void tst_RelayRig::receiverGoneMidQuestion()
{
    // D's user is asked whether to replace the file he has and takes his
    // time; D goes away meanwhile. The server's word that D went offline
    // ends A's relayed Send.
    QFETCH(bool, killed);
    const QString path = m_source + "/late.bin";
    const QString answer = m_env->path(killed ? "answer-killed" : "answer-dropped");
    m_d.writeFile("answers.json",
                  QJsonDocument(QJsonObject{{QStringLiteral("是否覆盖"), QJsonObject{{"after", answer}}}}).toJson());
    const auto restore = qScopeGuard([this, answer] {
        zelkWriteFile(answer, "1");
        m_d.writeFile("answers.json", "{\"是否覆盖\": 0}");
    });
    m_a.send({{"cmd", "send"}, {"ids", QJsonArray{"D"}}, {"paths", QJsonArray{path}}});
    QJsonObject offer;
    QVERIFY(m_d.waitFor("offer", &offer, WaitMs));
    m_d.send({{"cmd", "accept"}, {"job", offer.value("job")}});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(answer + ".asked"), WaitMs);
    if (killed)
        m_d.kill9();
    else
        QVERIFY(m_server.control(QJsonObject{{"cmd", "drop"}, {"id", "D"}}).value("ok").toBool());
    QJsonObject result, summary;
    QVERIFY(m_a.waitFor("send result", &result, WaitMs));
    QCOMPARE(result.value("code").toInt(), 3);
    QVERIFY(m_a.waitFor("send summary", &summary, WaitMs));
    QCOMPARE(summary.value("text").toString(), QStringLiteral("\r\nD：下线或者终止了接收您发送的文件；\r\n"));
    if (killed)
        QVERIFY(m_d.restart());
}

ZELK_TEST_MAIN(tst_RelayRig)
#include "tst_relayrig.moc"
