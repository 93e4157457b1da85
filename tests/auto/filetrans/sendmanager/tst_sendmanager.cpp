#include "ZelkHeldPort.h"
#include "ZelkScriptedReceiver.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestSignIn.h"

#include "Base/TvMD5.h"
#include "FileTrans/Engine/TCPServiceServerListen.h"
#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Engine/ZelkSendFileEntries.h"
#include "FileTrans/Engine/ZelkSendDigests.h"
#include "FileTrans/Engine/ZelkSendFileManager.h"
#include "FileTrans/Engine/ZelkSendJob.h"
#include "FileTrans/Engine/ZelkTransHistoryDBManager.h"
#include "FileTrans/Connection/TCPServiceClientBasic.h"
#include "FileTrans/ProtoClass/ZelkFrame.h"
#include "FileTrans/ProtoClass/ZelkMessageCodec.h"
#include "FileTrans/Records/ST_EmployeeInfoTansfer.h"
#include "FileTrans/Records/ZelkLocalIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

constexpr int WaitMs = ZelkTestHangMs;

quint32 ip(const char *text)
{
    return QHostAddress(QString::fromLatin1(text)).toIPv4Address();
}

ZelkTransFileInfo fileEntry(const QString &path, int flag, const QString &relative)
{
    ZelkTransFileInfo f;
    f.fileFlag = flag;
    f.filePath = path;
    f.fileName = QFileInfo(path).fileName();
    f.relativePath = relative;
    f.fileType = "FILE";
    f.fileSize = QFileInfo(path).size();
    f.fileCount = 1;
    return f;
}

QString writeFile(const QString &relative, const QByteArray &data)
{
    const QString path = QDir::current().absoluteFilePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(data);
    return path;
}

// One folder "pics" with three files in two levels, and one plain file.
QMap<QString, ZelkTransFileInfo> sampleFiles()
{
    ZelkTransFileInfo dir;
    dir.fileFlag = 1;
    dir.fileName = "pics";
    dir.filePath = QDir::current().absoluteFilePath("pics");
    dir.relativePath = "pics";
    dir.fileType = "DIR";
    int flag = 2;
    for (const char *name : {"a.txt", "sub/b.txt", "sub/c.bin"}) {
        const QString path = writeFile(QString("pics/") + name, QByteArray(name).repeated(1000));
        dir.subFiles << fileEntry(path, flag++, QString("pics/") + name);
        dir.fileSize += dir.subFiles.last().fileSize;
    }
    dir.fileCount = 3;
    QMap<QString, ZelkTransFileInfo> map;
    map.insert(dir.filePath, dir);
    return map;
}

// n pictures named as a camera names them, each its own entry of the
// offer; none exists on disk (an offer starts no file).
QMap<QString, ZelkTransFileInfo> photos(int n)
{
    QMap<QString, ZelkTransFileInfo> map;
    for (int i = 0; i < n; ++i) {
        ZelkTransFileInfo f;
        f.fileFlag = i + 1;
        f.fileName = QString("IMG_20260314_%1.jpg").arg(i, 6, 10, QChar('0'));
        f.filePath = QDir::current().absoluteFilePath("photos/" + f.fileName);
        f.relativePath = f.fileName;
        f.fileType = "FILE";
        f.fileSize = 3500000;
        f.fileCount = 1;
        map.insert(f.filePath, f);
    }
    return map;
}

// The same pictures in one folder entry.
QMap<QString, ZelkTransFileInfo> photoFolder(int n)
{
    ZelkTransFileInfo dir;
    dir.fileFlag = 1;
    dir.fileName = "photos";
    dir.filePath = QDir::current().absoluteFilePath("photos");
    dir.relativePath = "photos";
    dir.fileType = "DIR";
    for (const ZelkTransFileInfo &f : photos(n)) {
        dir.subFiles << f;
        dir.subFiles.last().relativePath = "photos/" + f.fileName;
        dir.fileSize += f.fileSize;
    }
    dir.fileCount = n;
    return {{dir.filePath, dir}};
}

// The longest description of plain letters with which the offer of files
// by local still goes out as one message.
QString longestFittingDescription(const ST_EmployeeInfoTansfer &local, const QMap<QString, ZelkTransFileInfo> &files)
{
    int fits = 0;
    int tooLong = 70000;
    while (tooLong - fits > 1) {
        const int middle = (fits + tooLong) / 2;
        (TCPServiceClientBasic::offerFits(local, files, QString(middle, 'd')) ? fits : tooLong) = middle;
    }
    return QString(fits, 'd');
}

int headerLength(const Zelk::p2p_SendFile_Request &offer)
{
    const ZelkByteArrayPtr header =
        ZelkMessageCodec::encode(QSharedPointer<Zelk::p2p_SendFile_Request>::create(offer), Zelk::TYPE_SENDFILE_REQUEST);
    return header ? header->length() : -1;
}

// A send manager for one recipient, started at once, with spies on its
// status, how it ends and a hand-over to the relay.
struct SendRun
{
    explicit SendRun(ST_EmployeeInfo *recipient, const QMap<QString, ZelkTransFileInfo> &files = {})
        : manager(recipient, files)
        , status(&manager, &ZelkSendFileManager::sigUpdateTransStatusInfo)
        , finished(&manager, &ZelkSendFileManager::sigThreadFinished)
        , relay(&manager, &ZelkSendFileManager::sigTransferConnctZongzhuan)
    {
        manager.start();
    }

    // The result it finished with; -1 when it did not finish.
    int result()
    {
        if (finished.isEmpty() && !finished.wait(WaitMs))
            return -1;
        return finished.first().at(1).toInt();
    }

    ZelkSendFileManager manager;
    QSignalSpy status;
    QSignalSpy finished;
    QSignalSpy relay;
};

} // namespace

// The send manager and the Send job against scripted receivers on
// loopback, with the history in the test's own world.
class tst_SendManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void fileEntries();
    void computeDigests();
    void folderOfThreeFiles();
    void addressOrder_data();
    void addressOrder();
    void results_data();
    void results();
    void waitingForTheUserIsNotBounded();
    void deletedWhileRunning_data();
    void deletedWhileRunning();
    void nothingToSendIsComplete();
    void allAddressesFailHandsOverToTheRelay();
    void ownListenerRefusalIsAFailedAddress();
    void digestPassStopsWhenCancelled();
    void jobWithOfflineAndFailedRecipients();
    void cancelOneOfTwo();
    void summary_data();
    void summary();
    void oversizedOfferSendsNothing_data();
    void oversizedOfferSendsNothing();
    void answersThatMayWaitForTheReceivingUser_data();
    void answersThatMayWaitForTheReceivingUser();

private:
    ST_EmployeeInfo recipient(const QList<quint32> &addresses, const QString &id = "E2");
};

void tst_SendManager::initTestCase()
{
    QVERIFY2(zelkTestSignIn("E1", QStringLiteral("李四"), "li"), "login stand-in not found beside the test");
    qRegisterMetaType<ZelkTransStatusInfo>("ZelkTransStatusInfo");
    ZelkTransHistoryDBManager().CreateDB();
}

void tst_SendManager::init()
{
    qunsetenv("ZELK_FT_PEER_WAIT_MS");
}

ST_EmployeeInfo tst_SendManager::recipient(const QList<quint32> &addresses, const QString &id)
{
    ST_EmployeeInfo e;
    e.employeeId = id;
    e.realName = QStringLiteral("王五") + id;
    e.ipv4List = addresses;
    e.status = 0;
    return e;
}

void tst_SendManager::fileEntries()
{
    writeFile("tree/B.txt", "bb");
    writeFile("tree/a/x.bin", "xxx");
    writeFile("tree/a/y/z.txt", "z");
    writeFile("tree/.hidden", "h");
    writeFile("tree/c.txt", "");
    QDir().mkpath("empty");
    const QString loose = writeFile("loose.txt", "12345");
    QVERIFY(QFile::link(QDir::current().absoluteFilePath("tree"), "tree/a/loop"));

    QMap<QString, ZelkTransFileInfo> map;
    int number = 0;
    QCOMPARE(ZelkSendFileEntries::add(map, "tree", &number), ZelkSendFileEntries::Added);
    QCOMPARE(ZelkSendFileEntries::add(map, "tree", &number), ZelkSendFileEntries::AlreadyListed);
    QCOMPARE(ZelkSendFileEntries::add(map, "empty", &number), ZelkSendFileEntries::EmptyFolder);
    QCOMPARE(ZelkSendFileEntries::add(map, "gone.txt", &number), ZelkSendFileEntries::Missing);
    QCOMPARE(ZelkSendFileEntries::add(map, loose, &number), ZelkSendFileEntries::Added);
    QCOMPARE(map.size(), 2);

    const ZelkTransFileInfo tree = map.value(QDir::current().absoluteFilePath("tree"));
    QCOMPARE(tree.fileFlag, 1);
    QCOMPARE(tree.fileType, QString("DIR"));
    QCOMPARE(tree.fileCount, 4);
    QCOMPARE(tree.fileSize, qint64(6));
    QStringList relative;
    QList<int> flags;
    for (const ZelkTransFileInfo &f : tree.subFiles) {
        relative << f.relativePath;
        flags << f.fileFlag;
    }
    // By name, ignoring case, folders walked where they stand; hidden
    // entries and links to folders left out.
    QCOMPARE(relative, (QStringList{"tree/a/x.bin", "tree/a/y/z.txt", "tree/B.txt", "tree/c.txt"}));
    QCOMPARE(flags, (QList<int>{2, 3, 4, 5}));
    // The empty folder used up a number; the missing file too.
    const ZelkTransFileInfo file = map.value(loose);
    QCOMPARE(file.fileFlag, 8);
    QCOMPARE(file.relativePath, QString("loose.txt"));
    QCOMPARE(file.fileSize, qint64(5));
    QCOMPARE(file.fileCount, 1);
}

void tst_SendManager::computeDigests()
{
    QMap<QString, ZelkTransFileInfo> files = sampleFiles();
    const QString single = writeFile("single.bin", "xyz");
    files.insert(single, fileEntry(single, 9, "single.bin"));
    files[single].fileMd5 = "PRESET";
    const QString missing = QDir::current().absoluteFilePath("missing.bin");
    files.insert(missing, fileEntry(missing, 10, "missing.bin"));

    const QVector<const ZelkTransFileInfo *> order = ZelkSendDigests::sendOrder(files);
    QStringList names;
    for (const ZelkTransFileInfo *f : order)
        names << f->relativePath;
    QCOMPARE(names, (QStringList{"missing.bin", "pics/a.txt", "pics/sub/b.txt", "pics/sub/c.bin", "single.bin"}));

    // The reports are queued to this thread (a spy would be filled on the
    // worker's thread while this one reads it), to a receiver that goes,
    // with what it still has queued, before the number it writes.
    int furthest = -1;
    QObject receiver;
    // One file ahead at most: the first two come unasked, the rest only
    // when a recipient asks for them.
    ZelkSendDigests digests(files, 1, 0);
    // The worker may report the first file before this is connected.
    connect(&digests, &ZelkSendDigests::sigReady, &receiver,
            [&furthest](int index) { furthest = qMax(furthest, index); }, Qt::QueuedConnection);
    QTRY_COMPARE_WITH_TIMEOUT(digests.computed(), 1, WaitMs);
    QTest::qWait(50); // nothing more comes unasked
    QCOMPARE(digests.computed(), 1);
    QStringList got;
    for (int i = 0; i < order.size(); ++i) {
        QString md5;
        if (!digests.take(i, &md5)) {
            QTRY_VERIFY_WITH_TIMEOUT(furthest >= i, WaitMs);
            QVERIFY(digests.take(i, &md5));
        }
        got << md5;
        QVERIFY(digests.computed() <= i + 2);
    }
    QCOMPARE(got, (QStringList{QString(), fileMD5(order.at(1)->filePath), fileMD5(order.at(2)->filePath),
                               fileMD5(order.at(3)->filePath), "PRESET"}));
    QVERIFY(!digests.take(order.size(), nullptr));
}

void tst_SendManager::folderOfThreeFiles()
{
    ZelkScriptedReceiver r;
    qputenv("ZELK_PEER_PORT", QByteArray::number(r.port()));
    ST_EmployeeInfo e = recipient({ip("127.0.0.1")}, "E-folder");
    const QMap<QString, ZelkTransFileInfo> files = sampleFiles();

    ZelkSendJob job(nullptr);
    QSignalSpy summary(&job, &ZelkSendJob::sigSummary);
    QSignalSpy status(&job, &ZelkSendJob::sigUpdateTransStatusInfo);
    QVERIFY(job.start({&e}, files, QString()));
    QVERIFY(!job.start({&e}, files, QString()));
    QVERIFY(summary.wait(WaitMs));
    QCOMPARE(summary.first().at(0).toString(), QStringLiteral("发送给[王五E-folder]的文件被成功接收！"));
    QCOMPARE(summary.first().at(1).toBool(), false);
    QCOMPARE(e.sendResult, 0);

    QStringList starts;
    for (const auto &f : r.frames) {
        if (f.type == "start") {
            starts << QString::fromStdString(f.start.relativepath());
            QCOMPARE(QString::fromStdString(f.start.filemd5()),
                     fileMD5(QDir::current().absoluteFilePath(QString::fromStdString(f.start.relativepath()))));
        }
    }
    QCOMPARE(starts, (QStringList{"pics/a.txt", "pics/sub/b.txt", "pics/sub/c.bin"}));
    QCOMPARE(QString::fromStdString(r.frames.at(1).offer.description()), QStringLiteral("(无)"));
    QCOMPARE(r.frames.at(1).offer.fileinfor_size(), 1);
    QCOMPARE(QString::fromStdString(r.frames.at(1).offer.fileinfor(0).infotype()), QString("DIR"));

    QList<int> done;
    int lastState = -1;
    for (const auto &args : status) {
        const auto info = args.at(0).value<ZelkTransStatusInfo>();
        QCOMPARE(info.recipient, quintptr(&e));
        QCOMPARE(info.totalFiles, 3);
        if (done.isEmpty() || done.last() != info.doneFiles)
            done << info.doneFiles;
        lastState = info.state;
    }
    QCOMPARE(done, (QList<int>{0, 1, 2, 3}));
    QCOMPARE(lastState, int(ZelkTransStatusInfo::Sent));

    // One history row "发送" and one file row for the folder.
    ZelkTransHistoryDBManager db;
    ST_EmployeeInfo stored;
    stored.employeeId = e.employeeId;
    const int empId = db.QueryEmployeeInfoByEmpId(stored);
    QVERIFY(empId > 0);
    QCOMPARE(stored.lastIpv4, ip("127.0.0.1"));
    QList<ST_TransHistoryInfo> history;
    QCOMPARE(db.QueryTransHistory(empId, history), 1);
    QMap<int, QList<ZelkTransFileInfo>> rows;
    QCOMPARE(db.QueryTransFiles(empId, rows), 1);
    QCOMPARE(rows.first().size(), 1);
    QCOMPARE(rows.first().first().fileType, QString("DIR"));
}

void tst_SendManager::addressOrder_data()
{
    QTest::addColumn<quint32>("stored");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no stored row: list order") << quint32(0) << "127.0.0.3";
    QTest::newRow("stored address first") << ip("127.0.0.2") << "127.0.0.2";
    QTest::newRow("stored address not listed") << ip("127.0.0.9") << "127.0.0.3";
}

void tst_SendManager::addressOrder()
{
    QFETCH(quint32, stored);
    QFETCH(QString, expected);
    // Nothing listens on it but the two receivers, and nobody else takes it.
    const ZelkHeldPort held;
    const quint16 port = held.port();
    QVERIFY(port != 0);
    ZelkScriptedReceiver two(QHostAddress("127.0.0.2"), port);
    ZelkScriptedReceiver three(QHostAddress("127.0.0.3"), port);
    QVERIFY(two.isListening() && three.isListening());
    qputenv("ZELK_PEER_PORT", QByteArray::number(port));
    const QString id = QString("E-order-%1").arg(QTest::currentDataTag());
    ST_EmployeeInfo e = recipient({ip("127.0.0.3"), ip("127.0.0.2")}, id);
    if (stored) {
        ST_EmployeeInfo row = e;
        row.lastIpv4 = stored;
        QVERIFY(ZelkTransHistoryDBManager().InsertEmployeeInfo(&row, true) > 0);
    }
    SendRun run(&e);
    QCOMPARE(run.result(), 0);
    ZelkScriptedReceiver &winner = expected == "127.0.0.2" ? two : three;
    ZelkScriptedReceiver &other = expected == "127.0.0.2" ? three : two;
    QCOMPARE(winner.count("verify"), 1);
    QCOMPARE(other.connections, 0);
}

void tst_SendManager::results_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("breakOffSent");
    QTest::newRow("verify refused") << "verify refused" << 3 << 7 << false;
    QTest::newRow("busy") << "is sending" << 7 << 7 << false;
    QTest::newRow("offer refused") << "offer refused" << 2 << 6 << false;
    // The receiving program could not take a name: no one's no.
    QTest::newRow("offer refused for a name") << "offer refused:drive-prefix:c:notes.txt" << 9 << 5 << false;
    QTest::newRow("offer refused for a name, reason without the name")
        << "offer refused:drive-prefix" << 2 << 6 << false;
    QTest::newRow("offer refused with a text this version does not know")
        << "offer refused:no room" << 2 << 6 << false;
    QTest::newRow("receiver breaks off") << "break off" << 1 << 8 << false;
    QTest::newRow("link lost") << "close" << 3 << 8 << false;
    QTest::newRow("start answered Error") << "start error" << 5 << 5 << true;
    QTest::newRow("end answered Error") << "end error" << 5 << 5 << true;
    QTest::newRow("receiver falls silent") << "silent" << 5 << 5 << true;
}

void tst_SendManager::results()
{
    QFETCH(QString, behaviour);
    QFETCH(int, code);
    QFETCH(int, state);
    QFETCH(bool, breakOffSent);
    // Only the silent receiver waits for the peer bound, shortened here; the
    // others answer, however slowly, within the product's own.
    if (behaviour == "silent")
        qputenv("ZELK_FT_PEER_WAIT_MS", "400");
    ZelkScriptedReceiver r;
    qputenv("ZELK_PEER_PORT", QByteArray::number(r.port()));
    if (behaviour == "verify refused" || behaviour == "is sending") {
        r.verifyOk = false;
        r.verifyError = behaviour == "is sending" ? behaviour : "not the dst usrer";
    } else if (behaviour.startsWith("offer refused")) {
        r.acceptOffer = false;
        r.offerError = behaviour.section(':', 1);
    } else if (behaviour == "start error") {
        r.startResult = Zelk::p2p_StartTransferFile_Reponse::Error;
    } else if (behaviour == "end error") {
        r.endResult = Zelk::p2p_TransferFileSuccess_Response::Error;
    } else if (behaviour == "silent") {
        r.ackLimit = 0;
    } else if (behaviour == "break off" || behaviour == "close") {
        r.ackLimit = 0;
        ZelkScriptedReceiver *rp = &r;
        r.onFrame = [rp, behaviour](const ZelkScriptedReceiver::Frame &f) {
            if (f.type != "data")
                return;
            if (behaviour == "close")
                QMetaObject::invokeMethod(rp, [rp] { rp->closeLink(); }, Qt::QueuedConnection);
            else
                rp->breakOff(1);
        };
    }
    QMap<QString, ZelkTransFileInfo> files;
    const QString big = writeFile("big.bin", QByteArray(3000000, 'x'));
    files.insert(big, fileEntry(big, 1, "big.bin"));
    ST_EmployeeInfo e = recipient({ip("127.0.0.1")}, "E-results");
    SendRun run(&e, files);
    QCOMPARE(run.result(), code);
    QCOMPARE(run.finished.first().at(0).value<quintptr>(), quintptr(&e));
    QCOMPARE(run.status.last().at(0).value<ZelkTransStatusInfo>().state, state);
    QCOMPARE(run.manager.notTakenText(), code == ZelkSendFileManager::NotTaken
                                             ? QStringLiteral("无法保存您发送的“c:notes.txt”，名称以盘符开头")
                                             : QString());
    QTRY_VERIFY_WITH_TIMEOUT(run.manager.isFinished(), WaitMs);
    if (breakOffSent) {
        QTRY_VERIFY_WITH_TIMEOUT(r.count("broken") > 0, WaitMs);
    } else {
        // Whatever the sender wrote has been read once its link is closed.
        QTRY_VERIFY_WITH_TIMEOUT(!r.socket() || r.socket()->state() == QAbstractSocket::UnconnectedState, WaitMs);
        QCOMPARE(r.count("broken"), 0);
    }
}

void tst_SendManager::deletedWhileRunning_data()
{
    QTest::addColumn<QString>("stage");
    QTest::addColumn<bool>("peerHangs");
    QTest::newRow("waiting for the user") << "offer" << false;
    QTest::newRow("receiver silent mid-file") << "data" << false;
    QTest::newRow("receiver reads no more mid-file") << "data" << true;
}

void tst_SendManager::deletedWhileRunning()
{
    // Whoever deletes a running manager gets control back once its thread
    // has ended (no wait for the peer), and the link closes with it.
    QFETCH(QString, stage);
    QFETCH(bool, peerHangs);
    ZelkScriptedReceiver r;
    r.answerOffer = stage != "offer";
    r.ackLimit = 0;
    const int frames = peerHangs ? 12 : 3;
    if (peerHangs) {
        // Every frame acknowledged at the first, then nothing more read:
        // the sender's frames fill the buffers on both sides and wait in
        // its socket, where a break-off would queue behind them.
        ZelkScriptedReceiver *rp = &r;
        r.onFrame = [rp, frames](const ZelkScriptedReceiver::Frame &f) {
            if (f.type != "data" || rp->count("data") != 1)
                return;
            for (int i = 0; i < frames; ++i)
                rp->acknowledgeData();
            rp->stopReading();
        };
    }
    qputenv("ZELK_PEER_PORT", QByteArray::number(r.port()));
    QMap<QString, ZelkTransFileInfo> files;
    const QString big = writeFile("deleted.bin", QByteArray(frames * 1000000, 'd'));
    files.insert(big, fileEntry(big, 1, "deleted.bin"));
    ST_EmployeeInfo e = recipient({ip("127.0.0.1")}, "E-deleted-" + stage + (peerHangs ? "-hung" : ""));
    auto manager = std::make_unique<ZelkSendFileManager>(&e, files);
    QSignalSpy finished(manager.get(), &ZelkSendFileManager::sigThreadFinished);
    QSignalSpy status(manager.get(), &ZelkSendFileManager::sigUpdateTransStatusInfo);
    manager->start();
    QTRY_VERIFY_WITH_TIMEOUT(r.count(stage) >= 1, WaitMs);
    if (peerHangs) {
        // The whole file handed to the socket.
        QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty()
                                     && status.last().at(0).value<ZelkTransStatusInfo>().currentBytes
                                            == frames * 1000000,
                                 WaitMs);
    }
    QVERIFY(manager->isRunning());
    QPointer<QTcpSocket> link = r.socket();
    QVERIFY(link);
    QElapsedTimer teardown;
    teardown.start();
    manager.reset();
    // Well inside the 30 s a break-off may take to reach a peer that still
    // reads: this one is not written at all.
    QVERIFY2(teardown.elapsed() < 10000, qPrintable(QString::number(teardown.elapsed()) + " ms"));
    // The close is seen behind what the peer had left unread.
    r.resumeReading();
    QTRY_VERIFY_WITH_TIMEOUT(!link || link->state() == QAbstractSocket::UnconnectedState, WaitMs);
    QVERIFY(finished.isEmpty());
}

void tst_SendManager::waitingForTheUserIsNotBounded()
{
    qputenv("ZELK_FT_PEER_WAIT_MS", "200");
    ZelkScriptedReceiver r;
    r.answerOffer = false;
    qputenv("ZELK_PEER_PORT", QByteArray::number(r.port()));
    ST_EmployeeInfo e = recipient({ip("127.0.0.1")}, "E-user");
    SendRun run(&e);
    QTRY_COMPARE_WITH_TIMEOUT(r.count("offer"), 1, WaitMs);
    QVERIFY(!run.finished.wait(800));
    // Cancelling while the recipient decides tells him.
    emit run.manager.sigCancelTrans();
    QCOMPARE(run.result(), 4);
    QTRY_COMPARE_WITH_TIMEOUT(r.count("broken"), 1, WaitMs);
}

void tst_SendManager::nothingToSendIsComplete()
{
    ZelkScriptedReceiver r;
    qputenv("ZELK_PEER_PORT", QByteArray::number(r.port()));
    ST_EmployeeInfo e = recipient({ip("127.0.0.1")}, "E-none");
    SendRun run(&e);
    QCOMPARE(run.result(), 0);
    QCOMPARE(r.count("start"), 0);
}

void tst_SendManager::allAddressesFailHandsOverToTheRelay()
{
    const ZelkHeldPort held; // where nothing listens
    QVERIFY(held.port() != 0);
    qputenv("ZELK_PEER_PORT", QByteArray::number(held.port()));
    ST_EmployeeInfo e = recipient({ip("127.0.0.5"), ip("127.0.0.6"), ip("127.0.0.7")}, "E-dead");
    SendRun run(&e);
    QVERIFY(run.relay.wait(WaitMs));
    QCOMPARE(run.relay.first().at(0).value<ST_EmployeeInfo *>(), &e);
    QVERIFY(run.manager.wait(WaitMs));
    QTest::qWait(50);
    QCOMPARE(run.finished.count(), 0);

    // No address at all goes to the relay at once.
    ST_EmployeeInfo none = recipient({}, "E-noaddr");
    SendRun direct(&none);
    QVERIFY(direct.relay.wait(WaitMs));
}

void tst_SendManager::ownListenerRefusalIsAFailedAddress()
{
    // This process listens for peers; the recipient's only address leads
    // back to it (a colleague who reported a loopback address). Our own
    // listener refuses him, which is no refusal of his: the relay takes over.
    // No address seam here: loopback is this host's by the interfaces.
    qputenv("ZELK_PEER_PORT", "0");
    TCPServiceServerListen listen(nullptr);
    QVERIFY(listen.isListening());
    qputenv("ZELK_PEER_PORT", QByteArray::number(listen.serverPort()));
    QCOMPARE(TCPServiceServerListen::listeningPort(), listen.serverPort());
    QVERIFY(qEnvironmentVariableIsEmpty("ZELK_LOCAL_IPV4"));
    ST_EmployeeInfo e = recipient({ip("127.0.0.1")}, "E-loop");
    SendRun run(&e);
    QTRY_VERIFY_WITH_TIMEOUT(!run.relay.isEmpty() || !run.finished.isEmpty(), WaitMs);
    QCOMPARE(run.relay.count(), 1);
    QVERIFY(run.manager.wait(WaitMs));
    QTest::qWait(50);
    QCOMPARE(run.finished.count(), 0);
}

void tst_SendManager::digestPassStopsWhenCancelled()
{
    const QString big = writeFile("digest-big.bin", QByteArray(64 * 1024 * 1024, 'd'));
    QMap<QString, ZelkTransFileInfo> files;
    files.insert(big, fileEntry(big, 1, "digest-big.bin"));
    std::atomic_bool stop{true};
    QVERIFY(ZelkSendDigests::cancellableFileMD5(big, &stop).isEmpty());
    stop = false;
    QCOMPARE(ZelkSendDigests::cancellableFileMD5(big, &stop), fileMD5(big));
    {
        // Destroyed while it hashes: returns once the worker saw the flag.
        ZelkSendDigests digests(files);
    }

    // A job destroyed while it hashes returns once the pass saw the flag,
    // without waiting for the whole file.
    ST_EmployeeInfo e = recipient({ip("127.0.0.1")}, "E-digest");
    QMap<QString, ZelkTransFileInfo> fresh;
    fresh.insert(big, fileEntry(big, 1, "digest-big.bin"));
    {
        ZelkSendJob job(nullptr);
        QSignalSpy started(&job, &ZelkSendJob::sigManagerStarted);
        QVERIFY(job.start({&e}, fresh, "d"));
    }
    QFile::remove(big);
}

void tst_SendManager::jobWithOfflineAndFailedRecipients()
{
    const ZelkHeldPort held; // where nothing listens
    QVERIFY(held.port() != 0);
    qputenv("ZELK_PEER_PORT", QByteArray::number(held.port()));
    ST_EmployeeInfo away = recipient({ip("127.0.0.5")}, "E-away");
    away.status = 2;
    ST_EmployeeInfo dead = recipient({ip("127.0.0.6")}, "E-dead2");
    ZelkSendJob job(nullptr);
    QSignalSpy offline(&job, &ZelkSendJob::sigOffline);
    QSignalSpy started(&job, &ZelkSendJob::sigManagerStarted);
    QSignalSpy summary(&job, &ZelkSendJob::sigSummary);
    QMap<QString, ZelkTransFileInfo> none;
    QVERIFY(job.start({&away, &dead}, none, "d"));
    QVERIFY(summary.wait(WaitMs));
    QCOMPARE(offline.count(), 1);
    QCOMPARE(offline.first().at(0).toString(), QStringLiteral("王五E-away已离线,无法发送文件。"));
    // The direct manager, then the relay manager for the same recipient;
    // without a server link the relay fails.
    QCOMPARE(started.count(), 2);
    QCOMPARE(started.at(1).at(0).value<ST_EmployeeInfo *>(), &dead);
    QCOMPARE(dead.sendResult, 5);
    QCOMPARE(summary.first().at(0).toString(), QStringLiteral("\r\n王五E-dead2：其它异常，无法接收您发送的文件；\r\n"));
    QCOMPARE(summary.first().at(1).toBool(), true);
    QTRY_COMPARE_WITH_TIMEOUT(job.parkedCount(), 0, WaitMs);
    QVERIFY(!job.isRunning());
}

void tst_SendManager::cancelOneOfTwo()
{
    ZelkScriptedReceiver first;
    first.answerOffer = true;
    ZelkScriptedReceiver second(QHostAddress("127.0.0.2"), first.port());
    QVERIFY(second.isListening());
    second.answerOffer = false;
    qputenv("ZELK_PEER_PORT", QByteArray::number(first.port()));
    ST_EmployeeInfo a = recipient({ip("127.0.0.1")}, "E-a");
    ST_EmployeeInfo b = recipient({ip("127.0.0.2")}, "E-b");
    QMap<QString, ZelkTransFileInfo> files;
    const QString f = writeFile("small.bin", "hello");
    files.insert(f, fileEntry(f, 1, "small.bin"));
    ZelkSendJob job(nullptr);
    QSignalSpy ended(&job, &ZelkSendJob::sigManagerFinished);
    QSignalSpy summary(&job, &ZelkSendJob::sigSummary);
    QSignalSpy idle(&job, &ZelkSendJob::sigIdle);
    QVERIFY(job.start({&a, &b}, files, QString()));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, WaitMs);
    QCOMPARE(a.sendResult, 0);
    QTRY_COMPARE_WITH_TIMEOUT(second.count("offer"), 1, WaitMs);
    QVERIFY(!job.cancel(quintptr(&a)));
    QVERIFY(job.cancel(quintptr(&b)));
    QVERIFY(idle.wait(WaitMs));
    QCOMPARE(b.sendResult, 4);
    // A Send that the user cancelled ends without a summary.
    QTest::qWait(50);
    QCOMPARE(summary.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(second.count("broken"), 1, WaitMs);
}

void tst_SendManager::summary_data()
{
    QTest::addColumn<QList<int>>("results");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("failures");
    QTest::newRow("all succeeded") << QList<int>{0, 0} << QStringLiteral("发送给[A,B]的文件被成功接收！") << false;
    QTest::newRow("one failed last")
        << QList<int>{0, 2} << QStringLiteral("发送给[A]的文件被成功接收！\r\nB：拒绝了接收您发送的文件；\r\n") << true;
    QTest::newRow("all failed") << QList<int>{1, 3}
                                << QStringLiteral("\r\nA：终止了接收您发送的文件；\r\nB：下线或者终止了接收您发送的文件；\r\n")
                                << true;
    QTest::newRow("busy and silent codes") << QList<int>{7, 4}
                                           << QStringLiteral("\r\nA：正在给您发送文件，请等待接收完毕再行发送；\r\n")
                                           << true;
    QTest::newRow("cancelled, handed over, unknown") << QList<int>{4, 6} << QString() << false;
    QTest::newRow("offer too large")
        << QList<int>{8, 8}
        << QStringLiteral("\r\nA：文件个数过多或文件说明过长，无法发送；\r\nB：文件个数过多或文件说明过长，无法发送；\r\n")
        << true;
}

void tst_SendManager::summary()
{
    QFETCH(QList<int>, results);
    QFETCH(QString, text);
    QFETCH(bool, failures);
    ST_EmployeeInfo a, b;
    a.realName = "A";
    b.realName = "B";
    a.sendResult = results.at(0);
    b.sendResult = results.at(1);
    bool hasFailures = !failures;
    QCOMPARE(ZelkSendJob::summaryText({&a, &b}, &hasFailures), text);
    QCOMPARE(hasFailures, failures);
}

void tst_SendManager::oversizedOfferSendsNothing_data()
{
    QTest::addColumn<QString>("entries");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("fits");
    QTest::newRow("900 pictures") << "900 pictures" << "" << false;
    QTest::newRow("11,000 Chinese characters") << "1 picture" << "chinese" << false;
    QTest::newRow("longest description that fits") << "1 picture" << "longest" << true;
    QTest::newRow("one letter more") << "1 picture" << "longest+1" << false;
    QTest::newRow("5000 pictures in a folder") << "folder" << "" << true;
}

void tst_SendManager::oversizedOfferSendsNothing()
{
    // An offer that cannot go out as one message ends the Send before any
    // connection; one that can arrives whole.
    QFETCH(QString, entries);
    QFETCH(QString, description);
    QFETCH(bool, fits);
    const QMap<QString, ZelkTransFileInfo> files =
        entries == "folder" ? photoFolder(5000) : photos(entries == "900 pictures" ? 900 : 1);
    ST_EmployeeInfoTansfer local;
    QVERIFY(ZelkLocalIdentity::current(local));
    QString text;
    if (description == "chinese")
        text = QString(11000, QChar(0x6587));
    else if (description.startsWith("longest"))
        text = longestFittingDescription(local, files) + (description == "longest+1" ? "d" : "");
    QVERIFY(description.isEmpty() || !text.isEmpty());

    ZelkScriptedReceiver r;
    r.acceptOffer = false;
    qputenv("ZELK_PEER_PORT", QByteArray::number(r.port()));
    ST_EmployeeInfo e = recipient({ip("127.0.0.1")}, "E-offer");
    ZelkSendFileManager manager(&e, files);
    QSignalSpy status(&manager, &ZelkSendFileManager::sigUpdateTransStatusInfo);
    QSignalSpy finished(&manager, &ZelkSendFileManager::sigThreadFinished);
    manager.setDescription(text);
    manager.start();
    QVERIFY(!finished.isEmpty() || finished.wait(WaitMs));
    if (!fits) {
        QCOMPARE(finished.first().at(1).toInt(), int(ZelkSendFileManager::OfferTooLarge));
        QCOMPARE(status.last().at(0).value<ZelkTransStatusInfo>().state, int(ZelkTransStatusInfo::Failed));
        QTest::qWait(50);
        QCOMPARE(r.connections, 0);
        QCOMPARE(r.frames.size(), 0);
        return;
    }
    QCOMPARE(finished.first().at(1).toInt(), 2);
    QCOMPARE(r.count("offer"), 1);
    const Zelk::p2p_SendFile_Request offer = r.frames.at(r.types().indexOf("offer")).offer;
    QCOMPARE(QString::fromStdString(offer.description()), manager.description());
    QCOMPARE(offer.fileinfor_size(), files.size());
    QCOMPARE(int(offer.fileinfor(0).filecount()), files.first().fileCount);
    if (description == "longest")
        QCOMPARE(headerLength(offer), ZelkFrame::MaxHeaderLength);
}

void tst_SendManager::answersThatMayWaitForTheReceivingUser_data()
{
    QTest::addColumn<QString>("stage");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("code");
    // The receiver may read its own copy and ask its user ("文件%1已存在，
    // 是否覆盖？") before it answers a file's start, and ask again before
    // the final move that comes ahead of the answer to its end.
    QTest::newRow("start of 1 KiB, answered late") << "start" << qint64(1024) << false << 0;
    QTest::newRow("start of 4 GiB, answered late") << "start" << (qint64(4) << 30) << false << 0;
    QTest::newRow("end, answered late") << "end" << qint64(1024) << false << 0;
    QTest::newRow("start, the sender cancels") << "start" << qint64(1024) << true << 4;
    QTest::newRow("end, the sender cancels") << "end" << qint64(1024) << true << 4;
}

void tst_SendManager::answersThatMayWaitForTheReceivingUser()
{
    // However long the receiving user takes, the Send waits for his answer
    // past the peer bound (shortened here); the sending user may still
    // cancel, and the receiver hears of it.
    QFETCH(QString, stage);
    QFETCH(qint64, size);
    QFETCH(bool, cancel);
    QFETCH(int, code);
    qputenv("ZELK_FT_PEER_WAIT_MS", "300");
    ZelkScriptedReceiver r;
    r.answerStart = stage != "start";
    r.answerEnd = stage != "end";
    if (size > (1 << 20))
        r.startResult = Zelk::p2p_StartTransferFile_Reponse::Skip;
    qputenv("ZELK_PEER_PORT", QByteArray::number(r.port()));
    const QString path = QDir::current().absoluteFilePath("user-wait.bin");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.resize(size)); // sparse: nothing is written
    }
    ZelkTransFileInfo entry = fileEntry(path, 1, "user-wait.bin");
    // Known ahead, as the Send's digest pass gives it.
    entry.fileMd5 = QString(32, QLatin1Char('A'));
    ST_EmployeeInfo e = recipient({ip("127.0.0.1")}, "E-user-wait-" + stage);
    SendRun run(&e, {{path, entry}});
    QTRY_COMPARE_WITH_TIMEOUT(r.count(stage), 1, WaitMs);
    // Well past the bound, still waiting.
    QVERIFY(!run.finished.wait(1500));
    if (cancel)
        emit run.manager.sigCancelTrans();
    else if (stage == "start")
        r.answerTheStart();
    else
        r.answerTheEnd();
    QCOMPARE(run.result(), code);
    if (cancel)
        QTRY_COMPARE_WITH_TIMEOUT(r.count("broken"), 1, WaitMs);
    else
        QCOMPARE(r.count("broken"), 0);
    QFile::remove(path);
}

ZELK_TEST_MAIN(tst_SendManager)
#include "tst_sendmanager.moc"
