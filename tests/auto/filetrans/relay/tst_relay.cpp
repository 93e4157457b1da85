#include "RelayFrameFuzz.h"
#include "ZelkFuzzReplay.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestMessageServer.h"
#include "ZelkTransferTestFiles.h"

#include "Base/TvMD5.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "Interfaces/VekLoginRecord.h"
#include "FileTrans/Connection/TCPConnection.h"
#include "FileTrans/Engine/TCPServiceServerListen.h"
#include "FileTrans/Connection/TCPServiceClientBasic.h"
#include "FileTrans/Connection/ZelkRelayConnection.h"
#include "FileTrans/ProtoClass/ZelkFrame.h"
#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Records/ZelkFileTransferOptionIntf.h"
#include "FileTrans/Engine/ZelkReceiveJob.h"
#include "FileTrans/Engine/ZelkSendFileEntries.h"
#include "FileTrans/Engine/ZelkSendDigests.h"
#include "FileTrans/Engine/ZelkSendFileManager.h"
#include "FileTrans/Engine/ZelkTransHistoryDBManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// The limit for waits that normally end much sooner; a passing run does not spend this time.
constexpr int WaitMs = ZelkTestHangMs;

// The login record: the server the connections sign in to.
void setServer(quint16 port)
{
    VekLoginOptionIntf *option = VekLoginLibrary::loginOptionIntf();
    // In a helper, QVERIFY returns from the helper alone. The calling test is marked as failed but
    // runs on.
    QVERIFY(option);
    VekLoginRecord record;
    record.employeeId = "E1";
    record.cloudAccountId = "G-E1";
    record.companyId = "C1";
    record.loginCode = "L-E1";
    record.userName = "E1";
    record.messageServerHost = "127.0.0.1";
    record.messageServerPort = QString::number(port);
    // Connections that already exist follow a changed record when they reconnect; the test of the
    // lost server depends on that.
    option->setCurrentUser(record);
}

// The name and login code made here reappear in the receiver's folder name: for E1 they give
// 同事E1(lE1), which several tests spell out. Change both together.
ST_EmployeeInfoTansfer identity(const QString &id)
{
    ST_EmployeeInfoTansfer e;
    e.employeeId = id;
    e.customerId = "C1";
    e.cloudId = "G-" + id;
    e.loginCode = "l" + id;
    e.realName = QStringLiteral("同事") + id;
    e.ipv4List = {QHostAddress("127.0.0.250").toIPv4Address()};
    return e;
}

QMap<QString, ZelkTransFileInfo> filesOf(const QStringList &paths)
{
    QMap<QString, ZelkTransFileInfo> files;
    int running = 0;
    for (const QString &p : paths)
        ZelkSendFileEntries::add(files, p, &running);
    return files;
}

// Relayed frames of the trace: what a connection of `from` sent in, with
// the inner message named.
QList<QJsonObject> relayed(const ZelkTestMessageServer &server, const QString &from, const QString &inner)
{
    QList<QJsonObject> out;
    for (const QJsonObject &line : server.trace()) {
        // The trace is written from the server's side, so "in" means sent by the client. An empty
        // inner name matches any relayed message, which lets a test show that nothing at all was
        // sent. A message counts once it has reached the server, so callers expecting one have to
        // wait for it.
        if (line.value("dir").toString() == "in" && line.value("id").toString() == from
            && line.value("name").toString() == "TYPE_EXCHANGE_REQUEST"
            && (inner.isEmpty() || line.value("innerName").toString() == inner))
            out << line;
    }
    return out;
}

// One client: its server connection and its listen service, which takes
// relayed offers and hands their receptions here.
struct Client
{
    explicit Client(const QString &id)
        : tcp(identity(id))
        , listen(tcp.relay())
    {
        // Without a context object the lambda runs directly in the emitting code, so the job has
        // its asker before that code goes on.
        QObject::connect(&listen, &TCPServiceServerListen::sigReceiveJob, [this](ZelkReceiveJob *job) {
            // Answers yes to whatever the job asks, so that accept can run without a user. A test
            // wanting another answer sets its own asker before accepting.
            job->setAsker([](ZelkReceiveJob::Question, const QString &, QString *) {
                return int(ZelkReceiveJob::AnswerYes);
            });
            jobs << job;
        });
    }
    // Null when no job has come yet, and also when the last one has been deleted since.
    ZelkReceiveJob *lastJob() const { return jobs.isEmpty() ? nullptr : jobs.last().data(); }

    // Must stay declared before listen, whose constructor takes this connection's relay. Members
    // are built in the order of declaration and destroyed in reverse, so listen is also gone
    // before the relay is.
    TCPConnection tcp;
    TCPServiceServerListen listen;
    // The list does not own the jobs; an entry turns null when its job is deleted. Finished jobs
    // stay in it, so positions count all jobs since the client was made.
    QList<QPointer<ZelkReceiveJob>> jobs;
};

// A relayed Send from one client to a colleague, its reports and result.
struct RelaySend
{
    RelaySend(Client &from, const QString &to, const QStringList &paths, const QString &description = "d")
        : recipient()
    {
        recipient.employeeId = to;
        recipient.realName = to;
        const QMap<QString, ZelkTransFileInfo> files = filesOf(paths);
        manager.reset(new ZelkSendFileManager(&recipient, files, from.tcp.relay()));
        // The digests are built from the same file map as the manager and handed over before it
        // starts.
        manager->setDigests(std::make_shared<ZelkSendDigests>(files));
        // Both spies are attached before start, otherwise reports made right at the beginning
        // would be lost.
        states = std::make_unique<QSignalSpy>(manager.get(), &ZelkSendFileManager::sigUpdateTransStatusInfo);
        finished = std::make_unique<QSignalSpy>(manager.get(), &ZelkSendFileManager::sigThreadFinished);
        manager->setDescription(description);
        manager->start();
    }
    // The result code, -1 when the Send did not end in time.
    int result()
    {
        // The empty check comes first because wait sees only signals emitted after it begins; a
        // Send that has already ended would otherwise run into the time limit.
        if (finished->isEmpty() && !finished->wait(WaitMs))
            return -1;
        // The second argument of the signal is the code. The tests below expect 0 for success, 1
        // without a server, 3 for a lost recipient, 4 after cancelling and 7 for a refused
        // verification.
        return finished->first().at(1).toInt();
    }
    int lastState() const
    {
        return states->isEmpty() ? -1 : states->last().at(0).value<ZelkTransStatusInfo>().state;
    }
    // Takes the largest count over all reports, so the answer does not depend on which report came
    // last.
    qint64 maxProgress() const
    {
        qint64 most = 0;
        for (const QList<QVariant> &s : *states)
            most = qMax(most, s.at(0).value<ZelkTransStatusInfo>().currentBytes);
        return most;
    }

    // Declared before manager, which is given its address, so that it still exists while manager
    // is being destroyed.
    ST_EmployeeInfo recipient;
    std::unique_ptr<ZelkSendFileManager> manager;
    std::unique_ptr<QSignalSpy> states;
    std::unique_ptr<QSignalSpy> finished;
};

// count is the total since the client was made, not the number of new jobs: after one finished
// transfer, the next is waited for with 2.
bool waitForJob(Client &c, int count = 1)
{
    // The entry must also be non-null, since callers use the job right away.
    return QTest::qWaitFor([&] { return c.jobs.size() >= count && c.jobs.at(count - 1); }, WaitMs);
}

ZelkByteArrayPtr inner(const ZelkMessagePtr &m, Zelk::MSGType type, const QByteArray &payload = QByteArray())
{
    return ZelkFrame::buildInner(m, type, payload.constData(), payload.size());
}

// The envelope in which the server passes on a relayed message; its user id is what the receiving
// side takes as the sender. The destination stays E2 even in tests that hand the envelope to E1's
// connection.
Zelk::DataExchange_Response exchangeFrom(const QString &id)
{
    Zelk::DataExchange_Response r;
    r.set_userid(id.toStdString());
    r.set_globalid("G");
    r.set_quorlorgid("C1");
    r.set_destuserid("E2");
    return r;
}

// The relayed verification a sender passes before he may offer.
void passVerification(TCPConnection &tcp, const QString &from, const QString &me)
{
    auto v = QSharedPointer<Zelk::p2p_verify_Request>::create();
    v->set_globalid("G");
    v->set_verifieduser(me.toStdString());
    v->set_requestuser(from.toStdString());
    const ZelkByteArrayPtr f = inner(v, Zelk::TYPE_VERIFY_REQUEST);
    // Goes straight into the slot, not through the server, so the request has been handled when
    // the call returns. With a name in me that is not the connection's own user, the verification
    // is refused.
    tcp.slotDataExchangeResponse(exchangeFrom(from), f->data(), f->length());
}

// An offer of one file f.bin of size bytes, claiming to come from claimed.
QSharedPointer<Zelk::p2p_SendFile_Request> offerOf(const QString &claimed, quint64 size)
{
    auto offer = QSharedPointer<Zelk::p2p_SendFile_Request>::create();
    offer->set_globalid("G");
    // The sender as the offer itself states it. The envelope names him separately, so a test can
    // make the two differ.
    offer->set_userid(claimed.toStdString());
    offer->set_username("x(y)");
    Zelk::FileInfo *info = offer->add_fileinfor();
    info->set_infoname("f.bin");
    info->set_infotype("FILE");
    info->set_filecount(1);
    info->set_filesize(size);
    return offer;
}

} // namespace

// Transfers relayed through the stand-in message server between clients of
// one process, each with its own server connection and listen service.
class tst_Relay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void chunkSize();
    void fileTravelsInAcknowledgedFrames();
    void resumeAndIdenticalTarget();
    void verificationWhileSendingToTheAsker();
    void concurrentRelays();
    void twoRelayedFilesOfOneNameIntoOneFolder();
    void droppedReceiverEndsTheSend();
    void serverLossEndsBothSidesThenResumes();
    void notSignedInEndsWithinTheWait();
    void hostileInnerFrames_data();
    void hostileInnerFrames();
    void foreignAnswersAreIgnored();
    void exchangeErrorPerMap();
    void automaticAcceptance_data();
    void automaticAcceptance();
    void fuzzFixtures_data();
    void fuzzFixtures();
    void offerNeedsAPassedVerification();
    void oversizedOfferSendsNothing_data();
    void oversizedOfferSendsNothing();

private:
    // Builds the same folder that acceptLast hands to the job; the two have to be changed
    // together.
    QString receivedPath(Client &c, const QString &senderName, const QString &name) const
    {
        return m_env->path("recv-" + c.tcp.localIdentity().employeeId) + "/" + senderName + "/" + name;
    }
    // Accepts the client's last job into its own folder.
    bool acceptLast(Client &c);

    // Declared before the server, so the environment is still there when the server is destroyed.
    std::unique_ptr<ZelkTestEnvironment> m_env;
    std::unique_ptr<ZelkTestMessageServer> m_server;
};

void tst_Relay::initTestCase()
{
    m_env.reset(new ZelkTestEnvironment);
    qputenv("ZELK_FT_KEEPALIVE_MS", "60000");
    // A short pause before reconnecting lets the test that replaces the server sign in again
    // without a long wait.
    qputenv("ZELK_FT_RECONNECT_MS", "300");
    qputenv("ZELK_PEER_PORT", "0");
    qputenv("ZELK_PEER_ADDRESS", "127.0.0.1");
    // The signal spies store their arguments as variants, which needs the record type to be
    // registered before the first spy is made.
    qRegisterMetaType<ZelkTransStatusInfo>("ZelkTransStatusInfo");
    QVERIFY2(VekLoginLibrary::loginOptionIntf(), "login stand-in not found beside the test");
    ZelkTransHistoryDBManager().CreateDB();
}

void tst_Relay::init()
{
    // One test shortens this wait. Environment variables last for the whole process, so the value
    // is removed before each test rather than by the one that set it.
    qunsetenv("ZELK_FT_PEER_WAIT_MS");
    m_server.reset(new ZelkTestMessageServer);
    QVERIFY2(m_server->start(), m_server->standardError().constData());
    // The port is known once the server has started, so this has to come after it and before a
    // test makes its clients.
    setServer(m_server->port());
}

void tst_Relay::cleanup()
{
    // Clients are locals of the tests and are gone by now. The next test gets a new server, so
    // counts taken from its trace start at zero.
    m_server.reset();
}

// Gives false when there is no job or the job refuses. The folder is named after receiver and
// sender, which keeps transfers from different senders apart.
bool tst_Relay::acceptLast(Client &c)
{
    ZelkReceiveJob *job = c.lastJob();
    return job && job->accept(m_env->path("recv-" + c.tcp.localIdentity().employeeId) + "/" + job->senderName());
}

void tst_Relay::chunkSize()
{
    // The 14-byte data header leaves 199,980 file bytes per frame.
    QCOMPARE(ZelkRelayConnection::relayDataBytes(450000, 14), qint64(199980));
    // What is left after two full frames, 450,000 - 2 * 199,980 = 50,040, is less than a frame
    // holds and goes out whole.
    QCOMPARE(ZelkRelayConnection::relayDataBytes(50040, 14), qint64(50040));
    // Header and file bytes share one limit: 199,980 + 14 and 199,954 + 40 both make 199,994.
    QCOMPARE(ZelkRelayConnection::relayDataBytes(450000, 40), qint64(199954));
}

void tst_Relay::fileTravelsInAcknowledgedFrames()
{
    Client a("E1"), b("E2");
    QTRY_VERIFY_WITH_TIMEOUT(a.tcp.isSignedIn() && b.tcp.isSignedIn(), WaitMs);
    const QString source = zelkWriteFile(m_env->path("src/450k.bin"), zelkRandomBytes(450000, 1));
    RelaySend send(a, "E2", {source});
    QVERIFY(waitForJob(b));
    QCOMPARE(b.lastJob()->sender().employeeId, QString("E1"));
    QVERIFY(acceptLast(b));
    QCOMPARE(send.result(), 0);
    QCOMPARE(send.lastState(), int(ZelkTransStatusInfo::Sent));
    // The sender can have his result before the receiving job has finished its own work, so that
    // end is waited for separately.
    QTRY_VERIFY_WITH_TIMEOUT(b.lastJob()->isFinished(), WaitMs);
    QCOMPARE(b.lastJob()->status().state, int(ZelkTransStatusInfo::Sent));
    const QString received = receivedPath(b, b.lastJob()->senderName(), "450k.bin");
    QCOMPARE(fileMD5(received), fileMD5(source));

    // Three data frames, each only after the previous one was acknowledged.
    QList<int> sizes;
    int acksBefore = 0;
    bool paced = true;
    for (const QJsonObject &line : m_server->trace()) {
        if (line.value("dir").toString() != "in" || line.value("name").toString() != "TYPE_EXCHANGE_REQUEST")
            continue;
        const QString name = line.value("innerName").toString();
        if (line.value("id").toString() == "E1" && name == "TYPE_TRANSFERFILEDATA_REQUEST") {
            // The trace is in order of arrival. Before data frame n there must be exactly n - 1
            // acknowledgements: none before the first, one before the second. One mismatch keeps
            // paced false to the end.
            paced = paced && acksBefore == sizes.size();
            sizes << line.value("innerPayload").toInt();
        } else if (line.value("id").toString() == "E2" && name == "TYPE_TRANSFERFILEDATA_RESPONSE") {
            ++acksBefore;
        }
    }
    QCOMPARE(sizes, (QList<int>{199980, 199980, 50040}));
    QVERIFY(paced);
    QCOMPARE(acksBefore, 3);
    QCOMPARE(relayed(*m_server, "E1", "TYPE_TRANSFERFILESUCCESS_REQUEST").size(), 1);
    // Both sides forget each other once done.
    QTRY_VERIFY_WITH_TIMEOUT(!a.tcp.relay()->isRelaySending("E2"), WaitMs);
    // The sending side lets go by itself when the Send is over; the receiving side does so once
    // its job is closed.
    b.lastJob()->close();
    QTRY_VERIFY_WITH_TIMEOUT(!b.tcp.relay()->isRelayReceiving("E1"), WaitMs);
}

// Starts from a prepared partial file and its progress record, so the first Send has to carry just
// the missing part. The second Send then meets the complete file.
void tst_Relay::resumeAndIdenticalTarget()
{
    Client a("E1"), b("E2");
    QTRY_VERIFY_WITH_TIMEOUT(a.tcp.isSignedIn() && b.tcp.isSignedIn(), WaitMs);
    const QByteArray bytes = zelkRandomBytes(250000, 2);
    const QString source = zelkWriteFile(m_env->path("src/resume.bin"), bytes);
    // Written out because the partial file must be in place before any job exists that could be
    // asked for the name.
    const QString sender = QStringLiteral("同事E1(lE1)");
    const QString target = receivedPath(b, sender, "resume.bin");
    // What an earlier reception left: the first 100,000 bytes.
    zelkWriteFile(ZelkReceiveRecords::partialPath(target), bytes.left(100000));
    // The record ties the partial file to its source by digest and total size. Both match the file
    // offered below, so the reception can go on at byte 100,000.
    zelkWriteFile(ZelkReceiveRecords::progressPath(target),
              QStringLiteral("[General]\nFileMD5=%1\nFileTotalSize=250000\n").arg(fileMD5(source)).toUtf8());
    {
        RelaySend send(a, "E2", {source});
        QVERIFY(waitForJob(b));
        QVERIFY(acceptLast(b));
        QCOMPARE(send.result(), 0);
    }
    QCOMPARE(fileMD5(target), fileMD5(source));
    qint64 carried = 0;
    for (const QJsonObject &f : relayed(*m_server, "E1", "TYPE_TRANSFERFILEDATA_REQUEST"))
        carried += f.value("innerPayload").toInt();
    // 250,000 - 100,000 = 150,000 bytes, few enough for a single frame.
    QCOMPARE(carried, qint64(150000));
    b.lastJob()->close();

    // The same file again: the identical target is skipped, no data moves.
    {
        RelaySend again(a, "E2", {source});
        QVERIFY(waitForJob(b, 2));
        // Attached between the arrival of the job and its acceptance; after accept the signal
        // might already have been sent.
        QSignalSpy started(b.lastJob(), &ZelkReceiveJob::sigFileStarted);
        QVERIFY(acceptLast(b));
        QCOMPARE(again.result(), 0);
        QCOMPARE(started.count(), 1);
        QVERIFY(started.first().at(3).toBool());
    }
    // The trace covers both Sends, and the one frame in it is that of the first.
    QCOMPARE(relayed(*m_server, "E1", "TYPE_TRANSFERFILEDATA_REQUEST").size(), 1);
}

// Two users send to each other at once. While E1's offer waits for an answer, E2's Send is refused
// at the verification, before E1 gets an offer to show.
void tst_Relay::verificationWhileSendingToTheAsker()
{
    Client a("E1"), b("E2");
    QTRY_VERIFY_WITH_TIMEOUT(a.tcp.isSignedIn() && b.tcp.isSignedIn(), WaitMs);
    const QString source = zelkWriteFile(m_env->path("src/ask.bin"), zelkRandomBytes(1000, 3));
    // E1 relays to E2, whose user has not answered yet.
    RelaySend toB(a, "E2", {source});
    QVERIFY(waitForJob(b));
    RelaySend toA(b, "E1", {source});
    QCOMPARE(toA.result(), 7);
    QCOMPARE(toA.lastState(), int(ZelkTransStatusInfo::VerifyRefused));
    QCOMPARE(a.jobs.size(), 0);
    // The first Send goes on untouched.
    QVERIFY(acceptLast(b));
    QCOMPARE(toB.result(), 0);
}

void tst_Relay::concurrentRelays()
{
    Client a("E1"), b("E2"), c("E3");
    QTRY_VERIFY_WITH_TIMEOUT(a.tcp.isSignedIn() && b.tcp.isSignedIn() && c.tcp.isSignedIn(), WaitMs);
    // Slowing the relay down gives the three Sends time to overlap; the larger file takes eight
    // frames and the smaller six.
    m_server->control(QJsonObject{{"cmd", "relay-delay-ms"}, {"ms", 2}});
    const QString one = zelkWriteFile(m_env->path("src/one.bin"), zelkRandomBytes(1500000, 4));
    const QString two = zelkWriteFile(m_env->path("src/two.bin"), zelkRandomBytes(1100000, 5));

    // Two senders to one receiver, and one sender to two receivers.
    RelaySend aToB(a, "E2", {one});
    RelaySend cToB(c, "E2", {two});
    RelaySend aToC(a, "E3", {two});
    QVERIFY(waitForJob(b, 2));
    QVERIFY(waitForJob(c, 1));
    // The two jobs may arrive in either order, so neither is picked by position; each goes into
    // the folder of its own sender.
    for (const auto &job : b.jobs)
        QVERIFY(job->accept(m_env->path("recv-E2") + "/" + job->senderName()));
    QVERIFY(acceptLast(c));
    QCOMPARE(aToB.result(), 0);
    QCOMPARE(cToB.result(), 0);
    QCOMPARE(aToC.result(), 0);
    // E1 has two Sends running over one connection. Each must count up to the size of its own
    // file, 1,500,000 and 1,100,000 bytes, so progress reports that got mixed up would show here.
    QCOMPARE(aToB.maxProgress(), qint64(1500000));
    QCOMPARE(cToB.maxProgress(), qint64(1100000));
    QCOMPARE(aToC.maxProgress(), qint64(1100000));
    QCOMPARE(fileMD5(receivedPath(b, QStringLiteral("同事E1(lE1)"), "one.bin")), fileMD5(one));
    QCOMPARE(fileMD5(receivedPath(b, QStringLiteral("同事E3(lE3)"), "two.bin")), fileMD5(two));
    QCOMPARE(fileMD5(receivedPath(c, QStringLiteral("同事E1(lE1)"), "two.bin")), fileMD5(two));
    for (const auto &job : b.jobs)
        QTRY_COMPARE_WITH_TIMEOUT(job->status().state, int(ZelkTransStatusInfo::Sent), WaitMs);
}

void tst_Relay::twoRelayedFilesOfOneNameIntoOneFolder()
{
    // Two colleagues send a report.xlsx each at the same time and both are
    // accepted into one folder: both Sends succeed and each file is there
    // whole, one under a stamped name.
    Client a("E1"), b("E2"), c("E3");
    QTRY_VERIFY_WITH_TIMEOUT(a.tcp.isSignedIn() && b.tcp.isSignedIn() && c.tcp.isSignedIn(), WaitMs);
    m_server->control(QJsonObject{{"cmd", "relay-delay-ms"}, {"ms", 2}});
    const QString one = zelkWriteFile(m_env->path("src1/report.xlsx"), zelkRandomBytes(1500000, 8));
    const QString two = zelkWriteFile(m_env->path("src3/report.xlsx"), zelkRandomBytes(1500000, 9));
    RelaySend aToB(a, "E2", {one});
    RelaySend cToB(c, "E2", {two});
    QVERIFY(waitForJob(b, 2));
    const QString folder = m_env->path("recv-E2/shared");
    for (const auto &job : b.jobs) {
        // Replaces the yes given by Client. It has to be done for both jobs before either is
        // accepted, as questions can come from then on.
        job->setAsker([](ZelkReceiveJob::Question, const QString &, QString *) {
            return int(ZelkReceiveJob::AnswerNo);
        });
    }
    for (const auto &job : b.jobs)
        QVERIFY(job->accept(folder));
    QCOMPARE(aToB.result(), 0);
    QCOMPARE(cToB.result(), 0);
    QStringList targets;
    for (const auto &job : b.jobs) {
        QTRY_COMPARE_WITH_TIMEOUT(job->status().state, int(ZelkTransStatusInfo::Sent), WaitMs);
        // Asks the job where it put the file, since one of the two does not keep the name it was
        // offered under.
        const QString target = job->items().value("report.xlsx").filePath;
        // The source is chosen by the sender, because the order of the jobs does not tell which
        // file is which.
        QCOMPARE(fileMD5(target), fileMD5(job->sender().employeeId == "E1" ? one : two));
        targets << target;
    }
    QVERIFY(targets.contains(folder + "/report.xlsx"));
    // Which job gets the plain name depends on timing. It is enough that one has it and that the
    // other differs.
    QVERIFY(targets.first() != targets.last());
    // Hidden files are counted too, so a partial file or progress record left behind would make
    // this more than two.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void tst_Relay::droppedReceiverEndsTheSend()
{
    Client a("E1"), b("E2");
    QTRY_VERIFY_WITH_TIMEOUT(a.tcp.isSignedIn() && b.tcp.isSignedIn(), WaitMs);
    // 8,000,000 bytes make 41 frames. Slowed down like this, the transfer is still running when
    // the receiver is dropped.
    m_server->control(QJsonObject{{"cmd", "relay-delay-ms"}, {"ms", 20}});
    const QString source = zelkWriteFile(m_env->path("src/drop.bin"), zelkRandomBytes(8000000, 6));
    RelaySend send(a, "E2", {source});
    QVERIFY(waitForJob(b));
    QVERIFY(acceptLast(b));
    // Progress beyond 400,000 bytes means that more than two full frames, 399,960 bytes, are
    // through, so the loss falls in the middle of the data.
    QVERIFY(QTest::qWaitFor([&] { return send.maxProgress() > 400000; }, WaitMs));
    QCOMPARE(m_server->control(QJsonObject{{"cmd", "drop"}, {"id", "E2"}}).value("ok").toBool(), true);
    // Losing the recipient and losing the server both end in the state Stopped; the code tells
    // them apart, 3 here and 1 in the next test.
    QCOMPARE(send.result(), 3);
    QCOMPARE(send.lastState(), int(ZelkTransStatusInfo::Stopped));
}

// Kills the server during the data, checks that both ends stop, then starts another one. The
// clients are kept throughout, so the resumed Send runs over connections that had to sign in a
// second time.
void tst_Relay::serverLossEndsBothSidesThenResumes()
{
    Client a("E1"), b("E2");
    QTRY_VERIFY_WITH_TIMEOUT(a.tcp.isSignedIn() && b.tcp.isSignedIn(), WaitMs);
    m_server->control(QJsonObject{{"cmd", "relay-delay-ms"}, {"ms", 20}});
    const QString source = zelkWriteFile(m_env->path("src/loss.bin"), zelkRandomBytes(8000000, 7));
    const QString target = receivedPath(b, QStringLiteral("同事E1(lE1)"), "loss.bin");
    {
        RelaySend send(a, "E2", {source});
        QVERIFY(waitForJob(b));
        QVERIFY(acceptLast(b));
        QVERIFY(QTest::qWaitFor([&] { return send.maxProgress() > 600000; }, WaitMs));
        // Killed outright, so the server has no chance to tell either client that it is ending.
        m_server->process().kill();
        QCOMPARE(send.result(), 1);
        QCOMPARE(send.lastState(), int(ZelkTransStatusInfo::Stopped));
        QTRY_VERIFY_WITH_TIMEOUT(b.lastJob()->isFinished(), WaitMs);
        QCOMPARE(b.lastJob()->status().state, int(ZelkTransStatusInfo::Stopped));
    }
    // Measured before the second Send, which goes on writing to this file.
    const qint64 partial = QFileInfo(ZelkReceiveRecords::partialPath(target)).size();
    QVERIFY(partial > 0);
    b.lastJob()->close();

    // A new server; both sign in again and a new Send resumes.
    m_server.reset(new ZelkTestMessageServer);
    QVERIFY(m_server->start());
    // The new server has its own port, so the login record is changed before the existing clients
    // can find it.
    setServer(m_server->port());
    QTRY_VERIFY_WITH_TIMEOUT(a.tcp.isSignedIn() && b.tcp.isSignedIn(), WaitMs);
    RelaySend again(a, "E2", {source});
    QVERIFY(waitForJob(b, 2));
    // The spy has to be in place before accept, as the start offset is read from its first signal.
    QSignalSpy started(b.lastJob(), &ZelkReceiveJob::sigFileStarted);
    QVERIFY(acceptLast(b));
    QCOMPARE(again.result(), 0);
    QCOMPARE(started.count(), 1);
    const qint64 offset = started.first().at(2).toLongLong();
    QVERIFY(offset > 0);
    // The transfer may begin again somewhat before the end of the partial file, but not behind it,
    // which would leave a gap.
    QVERIFY(offset <= partial);
    QCOMPARE(fileMD5(target), fileMD5(source));
}

void tst_Relay::notSignedInEndsWithinTheWait()
{
    // Ends the server that init has just started, so the client has nothing to sign in to.
    m_server.reset();
    qputenv("ZELK_FT_PEER_WAIT_MS", "500");
    // Port 1 stands for an address at which no server answers.
    setServer(1);
    Client a("E1");
    const QString source = zelkWriteFile(m_env->path("src/none.bin"), zelkRandomBytes(1000, 8));
    RelaySend send(a, "E2", {source});
    QCOMPARE(send.result(), 1);
    QCOMPARE(send.lastState(), int(ZelkTransStatusInfo::Stopped));
    // A Send that fails while waiting must also be taken off the list of running ones, otherwise a
    // later one to E2 would meet it there.
    QVERIFY(!a.tcp.relay()->isRelaySending("E2"));
}

void tst_Relay::hostileInnerFrames_data()
{
    QTest::addColumn<QByteArray>("frame");
    auto start = QSharedPointer<Zelk::p2p_TransferFileData_Request>::create();
    start->set_fileflag(0);
    const ZelkByteArrayPtr data = inner(start, Zelk::TYPE_TRANSFERFILEDATA_REQUEST, QByteArray(100, 'x'));
    // Copied into a byte array of its own, as the next row changes a byte while the well-formed
    // frame stays as it was.
    QByteArray wholeData(data->data(), data->length());

    QByteArray shortH = wholeData;
    shortH[0] = char(0x7f); // h beyond the payload
    QTest::newRow("h beyond the frame") << shortH;
    // Too short even for the length that every frame begins with.
    QTest::newRow("one byte") << QByteArray(1, '\0');
    // The length says 3 and three bytes follow, so the length is right and the failure lies in
    // reading the header itself.
    QTest::newRow("header does not parse") << QByteArray::fromHex("0003ffffff");

    auto verify = QSharedPointer<Zelk::p2p_verify_Request>::create();
    verify->set_globalid("G");
    verify->set_verifieduser("E2");
    verify->set_requestuser("E1");
    const ZelkByteArrayPtr withPayload = inner(verify, Zelk::TYPE_VERIFY_REQUEST, "payload");
    QTest::newRow("payload outside a data frame") << QByteArray(withPayload->data(), withPayload->length());

    // The file bytes alone reach 200,000, so the header takes the frame over the limit.
    const ZelkByteArrayPtr big = inner(start, Zelk::TYPE_TRANSFERFILEDATA_REQUEST, QByteArray(200000, 'x'));
    QTest::newRow("over 200,000 bytes") << QByteArray(big->data(), big->length());

    // Well formed and small, but one byte more than the 1,000 that the test's offer announces for
    // the file.
    const ZelkByteArrayPtr beyond = inner(start, Zelk::TYPE_TRANSFERFILEDATA_REQUEST, QByteArray(1001, 'x'));
    QTest::newRow("data beyond the announced size") << QByteArray(beyond->data(), beyond->length());
}

void tst_Relay::hostileInnerFrames()
{
    QFETCH(QByteArray, frame);
    Client b("E2");
    QTRY_VERIFY_WITH_TIMEOUT(b.tcp.isSignedIn(), WaitMs);
    // A reception from E1 of a 1,000-byte file is running.
    QSignalSpy offers(b.tcp.relay(), &ZelkRelayConnection::signewConnection);
    const auto offer = offerOf("E1", 1000);
    ZelkByteArrayPtr f = inner(offer, Zelk::TYPE_SENDFILE_REQUEST);
    // An offer is taken only after a passed verification, so this has to come before the frame
    // built above is handed over.
    passVerification(b.tcp, "E1", "E2");
    b.tcp.slotDataExchangeResponse(exchangeFrom("E1"), f->data(), f->length());
    QCOMPARE(offers.count(), 1);
    QVERIFY(waitForJob(b));
    QVERIFY(acceptLast(b));
    auto start = QSharedPointer<Zelk::p2p_StartTransferFile_Request>::create();
    start->set_globalid("G");
    start->set_userid("E1");
    start->set_filename("f.bin");
    start->set_relativepath("f.bin");
    start->set_filetotalsize(1000);
    // Any text of the length of an MD5 digest will do, as the file is never completed.
    start->set_filemd5(QByteArray(32, 'A').toStdString());
    QSignalSpy fileStarted(b.lastJob(), &ZelkReceiveJob::sigFileStarted);
    f = inner(start, Zelk::TYPE_STARTTRANSFERFILE_REQUEST);
    b.tcp.slotDataExchangeResponse(exchangeFrom("E1"), f->data(), f->length());
    // Handled at once when no reader runs, as here.
    QTRY_COMPARE_WITH_TIMEOUT(fileStarted.count(), 1, WaitMs);
    QVERIFY(b.tcp.relay()->isRelayReceiving("E1"));

    int pieces = 0;
    // sigBytesArrived is overloaded; the signature picks the form that carries the received bytes.
    // It must stay silent, as the bad frame is to be dropped before its content is passed on.
    QObject::connect(b.tcp.relay(),
                     QOverload<double, qlonglong, qlonglong, const char *, qlonglong, QString>::of(
                         &TCPServiceClientBasic::sigBytesArrived),
                     [&pieces] { ++pieces; });
    QSignalSpy ended(b.tcp.relay(), &TCPServiceClientBasic::sigTransferDisConnect);
    QSignalSpy jobEnded(b.lastJob(), &ZelkReceiveJob::sigFinished);
    // Counted before the frame goes in, so that the check below sees just the message it causes.
    const int brokenBefore = relayed(*m_server, "E2", "TYPE_TRANSFERFILEBROKEN_REQUEST").size();
    b.tcp.slotDataExchangeResponse(exchangeFrom("E1"), frame.constData(), frame.size());
    // Dropped unread; that sender's transfer ends, the server link stays.
    QCOMPARE(pieces, 0);
    // Checked without waiting, as the slot has dealt with the frame by the time it returns. The
    // job and the message to the server follow later and are waited for.
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().at(0).toString(), QString("E1"));
    QTRY_COMPARE_WITH_TIMEOUT(jobEnded.count(), 1, WaitMs);
    QCOMPARE(jobEnded.first().at(0).toInt(), int(ZelkTransStatusInfo::Stopped));
    // The sender is told that the transfer is broken, so that he does not wait for an
    // acknowledgement that will not come.
    QTRY_COMPARE_WITH_TIMEOUT(relayed(*m_server, "E2", "TYPE_TRANSFERFILEBROKEN_REQUEST").size(), brokenBefore + 1,
                              WaitMs);
    QVERIFY(b.tcp.isSignedIn());
    QCOMPARE(relayed(*m_server, "E2", "TYPE_TRANSFERFILEDATA_RESPONSE").size(), 0);
}

void tst_Relay::foreignAnswersAreIgnored()
{
    Client a("E1");
    QTRY_VERIFY_WITH_TIMEOUT(a.tcp.isSignedIn(), WaitMs);
    QSignalSpy verified(a.tcp.relay(), &TCPServiceClientBasic::sigTransferVerify);
    QSignalSpy started(a.tcp.relay(), &TCPServiceClientBasic::sigTransferStart);
    QSignalSpy finished(a.tcp.relay(), &TCPServiceClientBasic::sigTransferFinished);
    QSignalSpy progress(a.tcp.relay(), QOverload<double, qlonglong, qlonglong, QString>::of(
                                    &TCPServiceClientBasic::sigBytesArrived));
    // E9 is sent nothing: his answers, acknowledgements and data go nowhere.
    auto v = QSharedPointer<Zelk::p2p_verify_Response>::create();
    // The answers are favourable ones throughout, so they are ignored because of who sent them and
    // not because of what they say.
    v->set_result(Zelk::p2p_verify_Response::SUCCESS);
    auto s = QSharedPointer<Zelk::p2p_SendFile_Response>::create();
    s->set_result(Zelk::p2p_SendFile_Response::SUCCESS);
    auto st = QSharedPointer<Zelk::p2p_StartTransferFile_Reponse>::create();
    st->set_result(Zelk::p2p_StartTransferFile_Reponse::Skip);
    st->set_fileflag(0);
    auto ack = QSharedPointer<Zelk::p2p_TransferFileData_Response>::create();
    ack->set_result(Zelk::p2p_TransferFileData_Response::OK);
    ack->set_fileflag(0);
    auto end = QSharedPointer<Zelk::p2p_TransferFileSuccess_Response>::create();
    end->set_result(Zelk::p2p_TransferFileSuccess_Response::Finished);
    end->set_fileflag(0);
    auto data = QSharedPointer<Zelk::p2p_TransferFileData_Request>::create();
    data->set_fileflag(0);
    const QList<ZelkByteArrayPtr> frames{inner(v, Zelk::TYPE_VERIFY_RESPONSE),
                                         inner(s, Zelk::TYPE_SENDFILE_RESPONSE),
                                         inner(st, Zelk::TYPE_STARTTRANSFERFILE_RESPONSE),
                                         inner(ack, Zelk::TYPE_TRANSFERFILEDATA_RESPONSE),
                                         inner(end, Zelk::TYPE_TRANSFERFILESUCCESS_RESPONSE),
                                         inner(data, Zelk::TYPE_TRANSFERFILEDATA_REQUEST, "bytes")};
    for (const ZelkByteArrayPtr &f : frames)
        a.tcp.slotDataExchangeResponse(exchangeFrom("E9"), f->data(), f->length());
    // There is no signal to wait for when nothing should happen, so anything queued gets a short
    // while to show itself.
    QTest::qWait(50);
    // Counts can't be negative, so a sum of zero means each of the four is zero.
    QCOMPARE(verified.count() + started.count() + finished.count() + progress.count(), 0);
    QCOMPARE(relayed(*m_server, "E1", QString()).size(), 0);
}

void tst_Relay::exchangeErrorPerMap()
{
    Client a("E1");
    QTRY_VERIFY_WITH_TIMEOUT(a.tcp.isSignedIn(), WaitMs);
    QString id = "E2";
    // E2 passes the check first, so that his offer below is taken and E1 counts as receiving from
    // him.
    passVerification(a.tcp, "E2", "E1");
    // Enters E2 as somebody E1 is sending to over the relay; the address is empty and the port 0,
    // as the user id is what matters here.
    a.tcp.relay()->setHostAddr(QHostAddress(), 0, id);
    const auto offer = offerOf("E2", 10);
    const ZelkByteArrayPtr f = inner(offer, Zelk::TYPE_SENDFILE_REQUEST);
    a.tcp.slotDataExchangeResponse(exchangeFrom("E2"), f->data(), f->length());
    QVERIFY(a.tcp.relay()->isRelaySending("E2") && a.tcp.relay()->isRelayReceiving("E2"));
    QSignalSpy ended(a.tcp.relay(), &TCPServiceClientBasic::sigTransferDisConnect);
    Zelk::ExchangeError_Response error;
    error.set_userid("E2");
    // The server reports that E2 can't be reached. He stands on both the sending and the receiving
    // side, so the one report ends two transfers.
    a.tcp.slotExchangeErrorResponse(error);
    // Sending to him and receiving from him: once for each.
    QCOMPARE(ended.count(), 2);
    error.set_userid("E5");
    a.tcp.slotExchangeErrorResponse(error);
    // E5 is on neither side, so the count stays at 2.
    QCOMPARE(ended.count(), 2);
}

void tst_Relay::automaticAcceptance_data()
{
    QTest::addColumn<QString>("claimed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("the sender the server named") << "E1" << true;
    QTest::newRow("another sender") << "E7" << false;
}

void tst_Relay::automaticAcceptance()
{
    QFETCH(QString, claimed);
    QFETCH(bool, accepted);
    // E1 is signed in: the answers to him reach him.
    Client a("E1");
    Client b("E2");
    QTRY_VERIFY_WITH_TIMEOUT(a.tcp.isSignedIn() && b.tcp.isSignedIn(), WaitMs);
    setConfigIniValue("FileTransfer/ReceivedfileDir", m_env->path("recv-auto"));
    // Mode 1 switches automatic acceptance on and 0 switches it off again. The folder it saves to
    // is set first.
    setConfigIniValue("FileTransfer/ReceiveMode", "1");
    // He is a colleague of the loaded organisation.
    auto load = QSharedPointer<ZelkOrganizationLoad>::create();
    load->newEmployee()->employeeId = "E1";
    load->setParsed(true);
    ZelkFileTransferOptionIntf::instance()->setOrganization(load);
    const auto offer = offerOf(claimed, 10);
    const ZelkByteArrayPtr f = inner(offer, Zelk::TYPE_SENDFILE_REQUEST);
    passVerification(b.tcp, "E1", "E2");
    b.tcp.slotDataExchangeResponse(exchangeFrom("E1"), f->data(), f->length());
    QVERIFY(waitForJob(b));
    // Answers go to the sender the server named, whatever the offer claims.
    QCOMPARE(b.lastJob()->sender().employeeId, QString("E1"));
    if (accepted) {
        // Nobody calls accept here, so a response reaching the server shows that the job accepted
        // by itself.
        QTRY_COMPARE_WITH_TIMEOUT(relayed(*m_server, "E2", "TYPE_SENDFILE_RESPONSE").size(), 1, WaitMs);
    } else {
        // Absence can't be waited for, so the job gets a fixed time in which it could have
        // answered. It must still be waiting for its user afterwards.
        QTest::qWait(200);
        QCOMPARE(b.lastJob()->status().state, int(ZelkTransStatusInfo::WaitingForAccept));
        QCOMPARE(relayed(*m_server, "E2", "TYPE_SENDFILE_RESPONSE").size(), 0);
    }
    // The setting and the organisation outlive the row, so both are put back for the tests after
    // it.
    setConfigIniValue("FileTransfer/ReceiveMode", "0");
    ZelkFileTransferOptionIntf::instance()->setOrganization({});
}

void tst_Relay::offerNeedsAPassedVerification()
{
    // The same rule as on a direct link: no offer without a verification
    // that passed, and one offer per verification.
    Client b("E2");
    QTRY_VERIFY_WITH_TIMEOUT(b.tcp.isSignedIn(), WaitMs);
    QSignalSpy offers(b.tcp.relay(), &ZelkRelayConnection::signewConnection);
    // The same frame is handed over three times; what changes between them is the verification
    // that came before.
    const ZelkByteArrayPtr f = inner(offerOf("E1", 10), Zelk::TYPE_SENDFILE_REQUEST);
    b.tcp.slotDataExchangeResponse(exchangeFrom("E1"), f->data(), f->length());
    QCOMPARE(offers.count(), 0);
    passVerification(b.tcp, "E1", "E9"); // refused: not the user here
    b.tcp.slotDataExchangeResponse(exchangeFrom("E1"), f->data(), f->length());
    QCOMPARE(offers.count(), 0);
    // The two refused offers are not dropped in silence: each gets a response.
    QTRY_COMPARE_WITH_TIMEOUT(relayed(*m_server, "E2", "TYPE_SENDFILE_RESPONSE").size(), 2, WaitMs);
    passVerification(b.tcp, "E1", "E2");
    b.tcp.slotDataExchangeResponse(exchangeFrom("E1"), f->data(), f->length());
    QCOMPARE(offers.count(), 1);
}

void tst_Relay::fuzzFixtures_data()
{
    // The fuzzer's seeds and every input it ever found.
    ZelkFuzzReplay::addRows(QStringLiteral("relayframe"));
}

void tst_Relay::fuzzFixtures()
{
    // Both columns are made by addRows, so their names and types have to agree with it.
    QFETCH(QString, path);
    QFETCH(bool, seed);
    const QByteArray input = ZelkFuzzReplay::read(path);
    // Returning at all is the check for inputs the fuzzer found. Seeds must in addition be
    // recognised, which a type above 0 shows.
    const int type = RelayFrameFuzz::run(ZelkFuzzReplay::bytes(input), size_t(input.size()));
    // Every seed is a peer message a relayed transfer carries.
    if (seed)
        QVERIFY(type > 0);
}

void tst_Relay::oversizedOfferSendsNothing_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("fits");
    // The first column is a key, not the text to send; the test makes the text from it.
    QTest::newRow("11,000 Chinese characters") << "chinese" << false;
    QTest::newRow("one letter over") << "longest+1" << false;
    QTest::newRow("longest that fits") << "longest" << true;
}

void tst_Relay::oversizedOfferSendsNothing()
{
    // The relay carries the same one-message offer as the peer link: one
    // that does not fit ends the Send before anything is relayed.
    QFETCH(QString, description);
    QFETCH(bool, fits);
    Client a("E1"), b("E2");
    QTRY_VERIFY_WITH_TIMEOUT(a.tcp.isSignedIn() && b.tcp.isSignedIn(), WaitMs);
    const QString source = zelkWriteFile(m_env->path("src/offer.bin"), zelkRandomBytes(1000, 9));
    // The character takes three bytes in UTF-8, so the 11,000 of them make 33,000 bytes.
    QString text(11000, QChar(0x6587));
    if (description.startsWith("longest")) {
        const QMap<QString, ZelkTransFileInfo> files = filesOf({source});
        // Finds the longest fitting description by halving. longest is a length that fits and over
        // one that does not, and each step moves one of them to the middle: 0 and 70,000 are
        // followed by a try at 35,000. When they are neighbours, longest is the limit, so the test
        // needs no fixed number that would change with the header or the file list.
        int longest = 0;
        int over = 70000;
        while (over - longest > 1) {
            const int middle = (longest + over) / 2;
            (TCPServiceClientBasic::offerFits(a.tcp.localIdentity(), files, QString(middle, 'd')) ? longest : over) =
                middle;
        }
        // One letter more than the limit is exactly the first length that must be refused; without
        // it the offer must pass.
        text = QString(longest + (description == "longest+1" ? 1 : 0), 'd');
    }
    RelaySend send(a, "E2", {source}, text);
    if (!fits) {
        QCOMPARE(send.result(), int(ZelkSendFileManager::OfferTooLarge));
        QCOMPARE(send.lastState(), int(ZelkTransStatusInfo::Failed));
        QVERIFY(!a.tcp.relay()->isRelaySending("E2"));
        // Nothing went to the server for the colleague, not even the
        // verification.
        QCOMPARE(relayed(*m_server, "E1", QString()).size(), 0);
        // Follows the check of the trace: no message went to the server, so E2 can't have a job
        // either.
        QVERIFY(b.jobs.isEmpty());
        return;
    }
    QVERIFY(waitForJob(b));
    // The longest description has to arrive whole, not cut to fit.
    QCOMPARE(b.lastJob()->description(), text);
    QCOMPARE(relayed(*m_server, "E1", "TYPE_SENDFILE_REQUEST").size(), 1);
    // The offer has arrived, which is all this row needs. Cancelling ends the Send without waiting
    // for an answer from E2, and the code is then 4.
    emit send.manager->sigCancelTrans();
    QCOMPARE(send.result(), 4);
}

ZELK_TEST_MAIN(tst_Relay)
#include "tst_relay.moc"
