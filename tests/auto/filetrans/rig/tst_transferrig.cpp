#include "ZelkRigAgent.h"
#include "ZelkSlowForwarder.h"
#include "ZelkHeldPort.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestHttpServer.h"
#include "ZelkTestMessageServer.h"
#include "ZelkTransferTestFiles.h"

#include "Base/TvMD5.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtTest>

namespace {

constexpr int WaitMs = 60000;

// Rows of the sending side's history with the given type.
int historyRows(const QString &database, const QString &type)
{
    int n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "rig-check");
        db.setDatabaseName(database);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare("select count(*) from TransHistory where transType=:t");
            q.bindValue(":t", type);
            if (q.exec() && q.next())
                n = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase("rig-check");
    return n;
}

quint32 storedAddress(const QString &database, const QString &employeeId)
{
    quint32 address = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "rig-check");
        db.setDatabaseName(database);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare("select lastIpv4 from EmployeeInfo where employeeId=:e");
            q.bindValue(":e", employeeId);
            if (q.exec() && q.next())
                address = quint32(q.value(0).toLongLong());
        }
    }
    QSqlDatabase::removeDatabase("rig-check");
    return address;
}

} // namespace

// Two and three clients on 127.0.0.2-4 with the stand-in message server,
// each a real agent process with its own world.
class tst_TransferRig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void treeArrivesIntact();
    void nameAsLongAsAFolderHoldsArrives();
    void identicalTargetIsSkipped();
    void refusalReachesTheSender();
    void sendAgainAfterTheLinkDroppedGoes();
    void nameTheReceiverCannotSaveIsExplained_data();
    void nameTheReceiverCannotSaveIsExplained();
    void refusedTargetIsNotReportedReceived();
    void killedReceiverResumes();
    void killedSenderResumes();
    void changedSourceStartsOver();
    void corruptedPartialFailsOnBothSides();
    void userFileInPlaceOfPartialIsKept();
    void nameWithABarResumesAfterAKill();
    void receivingUserAnswersAfterThePeerBound();

private:
    // A sends paths to id and waits for its summary.
    QJsonObject send(const QString &id, const QStringList &paths);
    // Sends paths (the first a big file) to C through the slow forwarder,
    // accepts, and returns once C has held more than `atLeast` bytes of a
    // file for over a second.
    bool startSlowSendToC(const QStringList &paths, qint64 atLeast);
    QString partialOf(const QString &name) const;

    ZelkTestEnvironment *m_env = nullptr;
    // The numbers every agent binds at its own address.
    ZelkHeldPort m_peerPort;
    ZelkHeldPort m_lanPort;
    ZelkTestMessageServer m_server;
    // The organisation service: automatic acceptance needs the sender in a
    // loaded organisation.
    ZelkTestHttpServer m_web;
    ZelkRigAgent m_a, m_b, m_c;
    ZelkSlowForwarder *m_forwarder = nullptr;
    QString m_source;
    QString m_big;
};

void tst_TransferRig::initTestCase()
{
    m_env = new ZelkTestEnvironment;
    QVERIFY(m_server.start());
    m_web.setReply("/api/org/getOrgTreeAndEmployeeForPC",
                   ZelkTestHttpServer::Reply::text(
                       200,
                       R"({"success":true,"rightBackJson":{"employeeList":[{"employeeId":"A","realName":"甲"},)"
                       R"({"employeeId":"B","realName":"乙"},{"employeeId":"C","realName":"丙"}]}})",
                       "application/json;charset=UTF-8"));
    const quint16 peerPort = m_peerPort.port();
    const quint16 lanPort = m_lanPort.port();
    QVERIFY(peerPort && lanPort);
    ZelkRigAgent::Options a{"A", QStringLiteral("甲"), "jia", "127.0.0.2", "127.0.0.2", peerPort, lanPort,
                            m_server.port()};
    // B reports a dead address before its live one; it accepts by itself.
    ZelkRigAgent::Options b{"B", QStringLiteral("乙"), "yi", "127.0.0.3", "127.0.0.9,127.0.0.3", peerPort, lanPort,
                            m_server.port(), "1"};
    // C is reached through the slow forwarder on 127.0.0.5; its user
    // answers each offer.
    ZelkRigAgent::Options c{"C", QStringLiteral("丙"), "bing", "127.0.0.4", "127.0.0.5", peerPort, lanPort,
                            m_server.port(), "0"};
    a.cloudWebsite = b.cloudWebsite = c.cloudWebsite = m_web.baseUrl();
    QVERIFY(m_b.start(m_env->root(), b));
    QVERIFY(m_c.start(m_env->root(), c));
    QVERIFY(m_a.start(m_env->root(), a));
    m_forwarder = new ZelkSlowForwarder(QHostAddress("127.0.0.5"), peerPort, QHostAddress("127.0.0.2"),
                                        QHostAddress("127.0.0.4"), 8 * 1024 * 1024);
    QVERIFY(m_forwarder->isListening());
    // B accepts by itself only from an address the LAN showed for A.
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            m_b.send({{"cmd", "presence"}});
            QJsonObject line;
            return m_b.waitFor("presence", &line, 2000) && line.value("table").toObject().contains("A");
        }(),
        WaitMs);

    m_source = m_env->path("source");
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1500000000);
    zelkWriteFile(m_source + QStringLiteral("/项目/说明.txt"), QStringLiteral("你好，世界").toUtf8(), old);
    zelkWriteFile(m_source + QStringLiteral("/项目/空.txt"), QByteArray(), old);
    zelkWriteFile(m_source + QStringLiteral("/项目/a/b/c/深.bin"), zelkRandomBytes(70000, 1), old);
    zelkWriteFile(m_source + QStringLiteral("/项目/a/平.bin"), zelkRandomBytes(5000, 2), old);
    zelkWriteFile(m_source + "/three.bin", zelkRandomBytes(3000000, 3), old);
    m_big = zelkWriteFile(m_source + "/big.bin", zelkRandomBytes(32 * 1024 * 1024, 4));
}

void tst_TransferRig::cleanupTestCase()
{
    delete m_forwarder;
    m_a.kill9();
    m_b.kill9();
    m_c.kill9();
    delete m_env;
}

QJsonObject tst_TransferRig::send(const QString &id, const QStringList &paths)
{
    m_a.send({{"cmd", "send"}, {"ids", QJsonArray{id}}, {"paths", QJsonArray::fromStringList(paths)}});
    QJsonObject summary;
    m_a.waitFor("send summary", &summary, WaitMs);
    return summary;
}

QString tst_TransferRig::partialOf(const QString &name) const
{
    return m_c.receiveFolder() + QStringLiteral("/甲(jia)/") + name;
}

void tst_TransferRig::treeArrivesIntact()
{
    const QJsonObject summary = send("B", {m_source + QStringLiteral("/项目"), m_source + "/three.bin"});
    QCOMPARE(summary.value("text").toString(), QStringLiteral("发送给[B]的文件被成功接收！"));
    QVERIFY(m_b.waitFor("result", nullptr, WaitMs));

    const QString target = m_b.receiveFolder() + QStringLiteral("/甲(jia)");
    int files = 0;
    QDirIterator it(m_source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        if (source.endsWith("big.bin"))
            continue;
        const QString received = target + source.mid(m_source.length());
        QVERIFY2(QFileInfo::exists(received), qPrintable(received));
        QCOMPARE(fileMD5(received), fileMD5(source));
        QCOMPARE(QFileInfo(received).lastModified().toSecsSinceEpoch(),
                 QFileInfo(source).lastModified().toSecsSinceEpoch());
        ++files;
    }
    QCOMPARE(files, 5);
    // Nothing but the targets: no partial or progress files left.
    QDirIterator left(target, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int count = 0;
    while (left.hasNext()) {
        QVERIFY2(!left.next().contains(".zelktmp"), qPrintable(left.filePath()));
        ++count;
    }
    QCOMPARE(count, 5);
    QCOMPARE(historyRows(m_a.database(), QStringLiteral("发送")), 1);
    QCOMPARE(m_b.lines("history").size(), 1);
    // The dead address came first in B's list; the live one is kept.
    QCOMPARE(storedAddress(m_a.database(), "B"), QHostAddress("127.0.0.3").toIPv4Address());
}

void tst_TransferRig::nameAsLongAsAFolderHoldsArrives()
{
    // 255 bytes, the longest name a folder on the receiving side holds: it
    // arrives under exactly that name, and nothing the receiver kept beside
    // it while it arrived stays.
    const QString name = "ab" + QString(83, QChar(0x4e2d)) + ".txt";
    QCOMPARE(name.toUtf8().size(), 255);
    const QString path = zelkWriteFile(m_source + "/long/" + name, zelkRandomBytes(300000, 11));
    const QJsonObject summary = send("B", {path});
    QCOMPARE(summary.value("text").toString(), QStringLiteral("发送给[B]的文件被成功接收！"));
    const QString folder = m_b.receiveFolder() + QStringLiteral("/甲(jia)");
    QJsonObject end;
    QVERIFY(m_b.waitFor("file end", &end, WaitMs,
                        [&name](const QJsonObject &o) { return o.value("path").toString() == name; }));
    QCOMPARE(end.value("target").toString(), folder + "/" + name);
    QVERIFY(end.value("ok").toBool());
    QCOMPARE(fileMD5(folder + "/" + name), fileMD5(path));
    QVERIFY(m_b.waitFor("result", nullptr, WaitMs));
    QCOMPARE(QDir(folder).entryList({"*.zelktmp*"}, QDir::Files | QDir::Hidden), QStringList());
}

void tst_TransferRig::identicalTargetIsSkipped()
{
    const QJsonObject summary = send("B", {m_source + "/three.bin"});
    QCOMPARE(summary.value("failures").toBool(), false);
    QJsonObject start;
    QVERIFY(m_b.waitFor("file start", &start, WaitMs));
    QVERIFY2(start.value("skipped").toBool(), QJsonDocument(start).toJson().constData());
}

void tst_TransferRig::refusalReachesTheSender()
{
    m_a.send({{"cmd", "send"}, {"ids", QJsonArray{"C"}}, {"paths", QJsonArray{m_source + "/three.bin"}}});
    QJsonObject offer;
    QVERIFY(m_c.waitFor("offer", &offer, WaitMs));
    m_c.send({{"cmd", "refuse"}, {"job", offer.value("job")}});
    QJsonObject summary;
    QVERIFY(m_a.waitFor("send summary", &summary, WaitMs));
    QCOMPARE(summary.value("text").toString(), QStringLiteral("\r\nC：拒绝了接收您发送的文件；\r\n"));
}

void tst_TransferRig::sendAgainAfterTheLinkDroppedGoes()
{
    // A's send window asks for B while the server holds the ask; A's link
    // drops and comes back, and A's user presses Send again: the file goes.
    const auto held = [this] {
        int n = 0;
        for (const QJsonObject &line : m_server.trace())
            n += line.value("event").toString() == "held" && line.value("id").toString() == "A";
        return n;
    };
    const int heldBefore = held();
    const QString path = zelkWriteFile(m_source + QStringLiteral("/断线后.txt"), zelkRandomBytes(4000, 13));
    QCOMPARE(m_server.control(QJsonObject{{"cmd", "hold-look-up"}, {"id", "A"}}).value("ok"), QJsonValue(true));
    m_a.send({{"cmd", "sendwindow"}, {"id", "B"}, {"name", QStringLiteral("乙")}, {"paths", QJsonArray{path}}});
    QVERIFY(m_a.waitFor("send window", nullptr, WaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(held(), heldBefore + 1, WaitMs);
    QCOMPARE(m_server.control(QJsonObject{{"cmd", "drop"}, {"id", "A"}}).value("ok"), QJsonValue(true));
    QVERIFY(m_a.waitFor("signed in", nullptr, WaitMs));
    QVERIFY(m_a.click("ZelkChooseFileForm", "btn_Send"));
    QJsonObject end;
    QVERIFY2(m_b.waitFor("file end", &end, WaitMs,
                         [](const QJsonObject &o) { return o.value("path").toString() == QStringLiteral("断线后.txt"); }),
             qPrintable(m_a.eventsSoFar()));
    QVERIFY(end.value("ok").toBool());
    QCOMPARE(end.value("md5").toString().toUpper(), fileMD5(path));
    QVERIFY(m_b.waitFor("result", nullptr, WaitMs));
}

void tst_TransferRig::nameTheReceiverCannotSaveIsExplained_data()
{
    // Why, as both users read it after the file's name; empty: it arrives.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("why");
    QTest::newRow("drive prefix") << "c:notes.txt" << QStringLiteral("名称以盘符开头");
    QTest::newRow("backslash") << "a\\b.txt" << QStringLiteral("名称含有“/”或“\\”");
    QTest::newRow("the reception's partial suffix")
        << "notes.zelktmp" << QStringLiteral("这个名称留作接收中的文件和接收记录使用");
    QTest::newRow("a colon inside a name") << QStringLiteral("会议 10:30.txt") << QString();
}

void tst_TransferRig::nameTheReceiverCannotSaveIsExplained()
{
    // Names a Linux sender holds and the receiver will not save: refused
    // before B's user sees an offer, and never as B's user's no. A's summary
    // names the file and why; B's user is told from whom, which and why.
    QFETCH(QString, name);
    QFETCH(QString, why);
    const QString path = zelkWriteFile(m_source + "/names/" + name, zelkRandomBytes(3000, 14));
    const int offers = m_b.lines("offer").size();
    const QJsonObject summary = send("B", {path});
    const QString text = summary.value("text").toString();
    QVERIFY2(!text.contains(QStringLiteral("拒绝了接收")), qPrintable(text));
    if (why.isEmpty()) {
        QCOMPARE(text, QStringLiteral("发送给[B]的文件被成功接收！"));
        QCOMPARE(fileMD5(m_b.receiveFolder() + QStringLiteral("/甲(jia)/") + name), fileMD5(path));
        QVERIFY(m_b.waitFor("result", nullptr, WaitMs));
        return;
    }
    QCOMPARE(text, QStringLiteral("\r\nB：无法保存您发送的“%1”，%2；\r\n").arg(name, why));
    QJsonObject notTaken;
    QVERIFY(m_b.waitFor("not taken", &notTaken, WaitMs));
    QCOMPARE(notTaken.value("text").toString(),
             QStringLiteral("未接收甲(jia)发送的文件：无法保存“%1”，%2。").arg(name, why));
    QCOMPARE(m_b.lines("offer").size(), offers);
    QVERIFY(!QFileInfo::exists(m_b.receiveFolder() + QStringLiteral("/甲(jia)/") + name));
}

void tst_TransferRig::refusedTargetIsNotReportedReceived()
{
    // The receiver's target is a link leading out of its folder: the file
    // is refused, and the sender must not report it received.
    const QString outside = zelkWriteFile(m_env->path("outside/kept.txt"), "kept");
    const QString folder = m_b.receiveFolder() + QStringLiteral("/甲(jia)");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::link(outside, folder + "/linked.bin"));
    const QString path = zelkWriteFile(m_source + "/linked.bin", zelkRandomBytes(20000, 9));
    const QJsonObject summary = send("B", {path});
    QCOMPARE(summary.value("failures").toBool(), true);
    QVERIFY2(!summary.value("text").toString().contains(QStringLiteral("成功")),
             qPrintable(summary.value("text").toString()));
    QFile kept(outside);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("kept"));
    QVERIFY(QFileInfo(folder + "/linked.bin").isSymLink());
    QFile::remove(folder + "/linked.bin");
}

bool tst_TransferRig::startSlowSendToC(const QStringList &paths, qint64 atLeast)
{
    m_a.send({{"cmd", "send"}, {"ids", QJsonArray{"C"}}, {"paths", QJsonArray::fromStringList(paths)}});
    QJsonObject offer;
    if (!m_c.waitFor("offer", &offer, WaitMs))
        return false;
    m_c.send({{"cmd", "accept"}, {"job", offer.value("job")}});
    // Progress comes twice a second; the progress file is written from
    // the first second of a file on.
    int seen = 0;
    return m_c.waitFor("progress", nullptr, WaitMs, [&seen, atLeast](const QJsonObject &o) {
        return o.value("current").toDouble() > atLeast && ++seen >= 3;
    });
}

void tst_TransferRig::killedReceiverResumes()
{
    QVERIFY(startSlowSendToC({m_big}, 4 * 1024 * 1024));
    m_c.kill9();
    QJsonObject summary;
    QVERIFY(m_a.waitFor("send summary", &summary, WaitMs));
    QCOMPARE(summary.value("text").toString(), QStringLiteral("\r\nC：下线或者终止了接收您发送的文件；\r\n"));
    const qint64 partial = QFileInfo(partialOf("big.bin.zelktmp")).size();
    QVERIFY(partial > 0);

    QVERIFY(m_c.restart());
    m_a.send({{"cmd", "send"}, {"ids", QJsonArray{"C"}}, {"paths", QJsonArray{m_big}}});
    QJsonObject offer, start, end;
    QVERIFY(m_c.waitFor("offer", &offer, WaitMs));
    m_c.send({{"cmd", "accept"}, {"job", offer.value("job")}});
    QVERIFY(m_c.waitFor("file start", &start, WaitMs));
    // Only what was outstanding travels again.
    QVERIFY(start.value("offset").toDouble() > 0);
    QVERIFY(start.value("offset").toDouble() <= double(partial));
    QVERIFY(m_c.waitFor("file end", &end, WaitMs));
    QCOMPARE(end.value("md5").toString().toUpper(), fileMD5(m_big));
    QVERIFY(m_a.waitFor("send summary", &summary, WaitMs));
    QCOMPARE(summary.value("failures").toBool(), false);
}

void tst_TransferRig::killedSenderResumes()
{
    const QString path = zelkWriteFile(m_source + "/second.bin", zelkRandomBytes(32 * 1024 * 1024, 5));
    QVERIFY(startSlowSendToC({path}, 4 * 1024 * 1024));
    m_a.kill9();
    QJsonObject result;
    QVERIFY(m_c.waitFor("result", &result, WaitMs));
    QVERIFY(m_a.restart());
    // Sent at once: the sender's organisation load asks for its colleagues
    // meanwhile, and each ask gets its own answer.
    QVERIFY2(startSlowSendToC({path}, 0), qPrintable(m_a.eventsSoFar()));
    QJsonObject end;
    QVERIFY(m_c.waitFor("file end", &end, WaitMs));
    QCOMPARE(end.value("md5").toString().toUpper(), fileMD5(path));
    const QList<QJsonObject> starts = m_c.lines("file start");
    QVERIFY(!starts.isEmpty());
    QVERIFY(starts.last().value("offset").toDouble() > 0);
    QJsonObject summary;
    QVERIFY(m_a.waitFor("send summary", &summary, WaitMs));
    QCOMPARE(summary.value("failures").toBool(), false);
}

void tst_TransferRig::changedSourceStartsOver()
{
    const QString path = zelkWriteFile(m_source + "/changing.bin", zelkRandomBytes(32 * 1024 * 1024, 6));
    QVERIFY(startSlowSendToC({path}, 4 * 1024 * 1024));
    m_c.kill9();
    QVERIFY(m_a.waitFor("send summary", nullptr, WaitMs));
    // Same size, other bytes: the partial belongs to another version.
    zelkWriteFile(path, zelkRandomBytes(32 * 1024 * 1024, 7));
    QVERIFY(m_c.restart());
    m_a.send({{"cmd", "send"}, {"ids", QJsonArray{"C"}}, {"paths", QJsonArray{path}}});
    QJsonObject offer, start, end;
    QVERIFY(m_c.waitFor("offer", &offer, WaitMs));
    m_c.send({{"cmd", "accept"}, {"job", offer.value("job")}});
    QVERIFY(m_c.waitFor("file start", &start, WaitMs));
    QCOMPARE(start.value("offset").toDouble(), 0.0);
    QVERIFY(m_c.waitFor("file end", &end, WaitMs));
    QCOMPARE(end.value("md5").toString().toUpper(), fileMD5(path));
    QVERIFY(m_a.waitFor("send summary", nullptr, WaitMs));
}

void tst_TransferRig::corruptedPartialFailsOnBothSides()
{
    const QString path = zelkWriteFile(m_source + "/corrupt.bin", zelkRandomBytes(32 * 1024 * 1024, 8));
    QVERIFY(startSlowSendToC({path}, 4 * 1024 * 1024));
    m_c.kill9();
    QVERIFY(m_a.waitFor("send summary", nullptr, WaitMs));
    {
        QFile partial(partialOf("corrupt.bin.zelktmp"));
        QVERIFY(partial.open(QIODevice::ReadWrite));
        partial.seek(1000);
        partial.write("corrupted");
    }
    QVERIFY(m_c.restart());
    m_a.send({{"cmd", "send"}, {"ids", QJsonArray{"C"}}, {"paths", QJsonArray{path}}});
    QJsonObject offer, end, summary;
    QVERIFY(m_c.waitFor("offer", &offer, WaitMs));
    m_c.send({{"cmd", "accept"}, {"job", offer.value("job")}});
    QVERIFY(m_c.waitFor("file end", &end, WaitMs));
    QCOMPARE(end.value("ok").toBool(), false);
    QVERIFY(m_a.waitFor("send summary", &summary, WaitMs));
    QCOMPARE(summary.value("text").toString(), QStringLiteral("\r\nC：其它异常，无法接收您发送的文件；\r\n"));
    QVERIFY(!QFileInfo::exists(partialOf("corrupt.bin")));
    QVERIFY(!QFileInfo::exists(partialOf("corrupt.bin.zelktmp")));
}

void tst_TransferRig::userFileInPlaceOfPartialIsKept()
{
    // The transfer breaks off; the user then keeps a file of his own under
    // its name, and the sender offers other bytes of the same size again.
    const QString path = zelkWriteFile(m_source + "/own.bin", zelkRandomBytes(32 * 1024 * 1024, 10));
    QVERIFY(startSlowSendToC({path}, 4 * 1024 * 1024));
    m_c.kill9();
    QVERIFY(m_a.waitFor("send summary", nullptr, WaitMs));
    QVERIFY(QFileInfo::exists(partialOf("own.bin.zelktmp")));
    zelkWriteFile(partialOf("own.bin"), "mine");
    zelkWriteFile(path, zelkRandomBytes(32 * 1024 * 1024, 11));
    // C's user keeps his file.
    m_c.writeFile("answers.json", "{\"是否覆盖\": 1}");
    QVERIFY(m_c.restart());
    m_a.send({{"cmd", "send"}, {"ids", QJsonArray{"C"}}, {"paths", QJsonArray{path}}});
    QJsonObject offer, end, summary;
    QVERIFY(m_c.waitFor("offer", &offer, WaitMs));
    m_c.send({{"cmd", "accept"}, {"job", offer.value("job")}});
    QVERIFY(m_c.waitFor("file end", &end, WaitMs));
    m_c.writeFile("answers.json", "{\"是否覆盖\": 0}");
    QVERIFY(end.value("ok").toBool());
    QVERIFY(m_a.waitFor("send summary", &summary, WaitMs));
    QCOMPARE(summary.value("failures").toBool(), false);
    QFile own(partialOf("own.bin"));
    QVERIFY(own.open(QIODevice::ReadOnly));
    QCOMPARE(own.readAll(), QByteArray("mine"));
    const QString target = end.value("target").toString();
    QVERIFY2(QRegularExpression("/own\\(\\d{14}\\)\\.bin$").match(target).hasMatch(), qPrintable(target));
    QCOMPARE(fileMD5(target), fileMD5(path));
}

void tst_TransferRig::nameWithABarResumesAfterAKill()
{
    // "a|b.bin" breaks off as C is killed and is sent again with "c.bin":
    // it resumes, "c.bin" arrives as itself, and C's user's own "b.bin"
    // stays as it was.
    const QString bar = zelkWriteFile(m_source + "/bar/a|b.bin", zelkRandomBytes(32 * 1024 * 1024, 13));
    const QString other = zelkWriteFile(m_source + "/bar/c.bin", zelkRandomBytes(5000, 14));
    zelkWriteFile(partialOf("b.bin"), "mine");
    QVERIFY(startSlowSendToC({bar, other}, 4 * 1024 * 1024));
    m_c.kill9();
    QVERIFY(m_a.waitFor("send summary", nullptr, WaitMs));
    const qint64 partial = QFileInfo(partialOf("a|b.bin.zelktmp")).size();
    QVERIFY(partial > 0);

    QVERIFY(m_c.restart());
    m_a.send({{"cmd", "send"}, {"ids", QJsonArray{"C"}}, {"paths", QJsonArray{bar, other}}});
    QJsonObject offer, start, summary;
    QVERIFY(m_c.waitFor("offer", &offer, WaitMs));
    m_c.send({{"cmd", "accept"}, {"job", offer.value("job")}});
    QVERIFY(m_c.waitFor("file start", &start, WaitMs,
                        [](const QJsonObject &o) { return o.value("path").toString() == "a|b.bin"; }));
    QVERIFY(start.value("offset").toDouble() > 0);
    QVERIFY(start.value("offset").toDouble() <= double(partial));
    QVERIFY(m_a.waitFor("send summary", &summary, WaitMs));
    QCOMPARE(summary.value("failures").toBool(), false);
    QCOMPARE(fileMD5(partialOf("a|b.bin")), fileMD5(bar));
    QCOMPARE(fileMD5(partialOf("c.bin")), fileMD5(other));
    QFile own(partialOf("b.bin"));
    QVERIFY(own.open(QIODevice::ReadOnly));
    QCOMPARE(own.readAll(), QByteArray("mine"));
    QCOMPARE(QDir(partialOf(QString())).entryList({"a*"}, QDir::Files | QDir::Hidden), QStringList({"a|b.bin"}));
}

void tst_TransferRig::receivingUserAnswersAfterThePeerBound()
{
    // C's user keeps a file of his own where the partial lay, and A offers
    // the file again: it resumes, and C's user is asked about his file when
    // the file starts. He answers only once A's peer bound (shortened) has
    // long passed, and the Send still completes.
    const qint64 size = 32 * 1024 * 1024;
    const QString path = zelkWriteFile(m_source + "/late.bin", zelkRandomBytes(size, 12));
    QVERIFY(startSlowSendToC({path}, 4 * 1024 * 1024));
    m_c.kill9();
    QVERIFY(m_a.waitFor("send summary", nullptr, WaitMs));
    QVERIFY(QFileInfo::exists(partialOf("late.bin.zelktmp")));
    zelkWriteFile(partialOf("late.bin"), "mine");
    const QString answer = m_env->path("late-answer");
    m_c.writeFile("answers.json",
                  QJsonDocument(QJsonObject{{QStringLiteral("是否覆盖"), QJsonObject{{"after", answer}}}}).toJson());
    m_a.setEnvironment({"ZELK_FT_PEER_WAIT_MS=1000"});
    QVERIFY(m_a.restart());
    QVERIFY(m_c.restart());
    m_a.send({{"cmd", "send"}, {"ids", QJsonArray{"C"}}, {"paths", QJsonArray{path}}});
    QJsonObject offer, end, summary;
    QVERIFY(m_c.waitFor("offer", &offer, WaitMs));
    m_c.send({{"cmd", "accept"}, {"job", offer.value("job")}});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(answer + ".asked"), WaitMs);
    // Five times the bound while the question is open: A keeps waiting.
    QVERIFY(!m_a.waitFor("send result", nullptr, 5000));
    zelkWriteFile(answer, "1");
    QVERIFY(m_c.waitFor("file end", &end, WaitMs));
    m_c.writeFile("answers.json", "{\"是否覆盖\": 0}");
    QVERIFY(end.value("ok").toBool());
    QVERIFY(m_a.waitFor("send summary", &summary, WaitMs));
    QCOMPARE(summary.value("failures").toBool(), false);
    QFile own(partialOf("late.bin"));
    QVERIFY(own.open(QIODevice::ReadOnly));
    QCOMPARE(own.readAll(), QByteArray("mine"));
    QCOMPARE(fileMD5(end.value("target").toString()), fileMD5(path));
    m_a.setEnvironment({});
}

ZELK_TEST_MAIN(tst_TransferRig)
#include "tst_transferrig.moc"
