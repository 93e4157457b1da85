/*
 * Runs a TCPServiceClientConnection against a scripted receiver on the loopback interface and
 * checks both ends: the signals the connection emits and the frames the receiver recorded. open()
 * takes a connection through connect, verify and offer; sendFile() then starts one file and waits
 * for its outcome. open() has to come first, so the record begins with verify and offer, and the
 * frames of a file follow from index 2. The receiver's answers are set through its fields, before
 * the step they apply to. Tests that need another opening sequence make the calls themselves.
 */
#include "ZelkScriptedReceiver.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestSignIn.h"

#include "Base/TvMD5.h"
#include "Common/system/ZelkSettingsValues.h"
#include "FileTrans/Connection/TCPServiceClientConnection.h"
#include "FileTrans/Records/ST_EmployeeInfo.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <limits>

namespace {

// Upper bound for each wait. The waits return as soon as their signal or condition arrives, so the
// full time is spent only when something fails to happen.
constexpr int WaitMs = ZelkTestHangMs;

// Returns content that is the same on each run for a given size. Both loops together cover the
// whole buffer, which starts uninitialised. The size has to fit an int; the largest used here is
// 3000000.
QByteArray randomBytes(qint64 size)
{
    QByteArray out(int(size), Qt::Uninitialized);
    // Seeding from the size makes a failure repeatable, while files of different sizes still
    // differ in content.
    QRandomGenerator gen(quint32(size) + 7);
    for (int i = 0; i + 4 <= out.size(); i += 4) {
        const quint32 v = gen.generate();
        memcpy(out.data() + i, &v, 4);
    }
    // Fills the 0 to 3 bytes left over after whole words. For size 10 the loop above writes at 0
    // and 4, then 10 & ~3 gives 8, and bytes 8 and 9 take their own index as value.
    for (int i = out.size() & ~3; i < out.size(); ++i)
        out[i] = char(i);
    return out;
}

// Describes a file as it is on disk now, so the source has to be written first; for a missing path
// QFileInfo reports size 0. The digest is left unset, in which case frameSizes() expects the
// connection to announce fileMD5() of the source.
ZelkTransFileInfo fileEntry(const QString &path, int flag)
{
    ZelkTransFileInfo f;
    f.fileFlag = flag;
    f.filePath = path;
    f.fileName = QFileInfo(path).fileName();
    f.relativePath = f.fileName;
    f.fileType = "FILE";
    f.fileSize = QFileInfo(path).size();
    f.fileCount = 1;
    return f;
}

} // namespace

// The sending connection against a scripted receiver over loopback.
class tst_SendConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void connectWait_data();
    void connectWait();
    void dataHeaderIsFourteenBytes();
    void verifyAndOffer();
    void frameSizes_data();
    void frameSizes();
    void startAnswers_data();
    void startAnswers();
    void endAnsweredError();
    void cancel_data();
    void cancel();
    void receiverBreaksOff();
    void shrinkingSourceEnds();
    void unopenableSourceFails();
    void refusedPortFailsOnce();
    void answersCutAndJoined();
    void hostileAnswerDropsTheLink();

private:
    // Connects, verifies and offers; the connection is then ready for a file.
    bool open(TCPServiceClientConnection &c, ZelkScriptedReceiver &r);
    // Sends one file and waits for its outcome.
    bool sendFile(TCPServiceClientConnection &c, const ZelkTransFileInfo &f, QSignalSpy &finished);
    // Returns the path of the written file, or a null string if it could not be opened or written
    // in full.
    QString writeSource(const QString &name, const QByteArray &data);

    ZelkTestEnvironment *m_env = nullptr;
    // The receiving side, E2. It is a member because its address is handed to
    // startTransferVerify() and cancelTransfer(), and it so outlives the connections the tests
    // create.
    ST_EmployeeInfo m_peer;
};

void tst_SendConnection::initTestCase()
{
    // The signed-in user is the sending side: verifyAndOffer() finds E1 and the two names given
    // here in the frames. If this check fails, Qt Test runs none of the tests below.
    QVERIFY2(zelkTestSignIn("E1", QStringLiteral("张三"), "zhang.san"), "login stand-in not found beside the test");
    m_peer.employeeId = "E2";
    // QSignalSpy can store a signal argument only if its type is known to the meta type system;
    // refusedPortFailsOnce() reads the error back out of the spy.
    qRegisterMetaType<QAbstractSocket::SocketError>();
}

// Writes below src/ in the current directory, creating it if needed. An existing file of that name
// is truncated, which lets the data rows reuse one name. The file is closed when f goes out of
// scope, so the caller gets a path to complete content.
QString tst_SendConnection::writeSource(const QString &name, const QByteArray &data)
{
    const QString path = QDir::current().filePath("src/" + name);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        return QString();
    return path;
}

bool tst_SendConnection::open(TCPServiceClientConnection &c, ZelkScriptedReceiver &r)
{
    // The spies exist before the first call, so a signal emitted straight from within a call is
    // recorded too.
    QSignalSpy connected(&c, &TCPServiceClientBasic::sigTransferConnect);
    QSignalSpy verified(&c, &TCPServiceClientBasic::sigTransferVerify);
    QSignalSpy started(&c, &TCPServiceClientBasic::sigTransferStart);
    QString id = m_peer.employeeId;
    c.setHostAddr(QHostAddress::LocalHost, r.port(), id);
    if (!connected.wait(WaitMs))
        return false;
    // Each step waits for the signal of the one before. For verify and start, argument 0 of the
    // signal is the verdict, so a refusal ends here with false just as a timeout does.
    c.startTransferVerify(&m_peer);
    if (!verified.wait(WaitMs) || !verified.first().at(0).toBool())
        return false;
    // The offer carries an empty file list. The entry to be sent is handed over later, by
    // startTransferFile().
    QMap<QString, ZelkTransFileInfo> none;
    QString description = "d";
    c.startTransferRequest(none, description, id);
    return started.wait(WaitMs) && started.first().at(0).toBool();
}

// True means that an outcome was reported, not that it was good; argument 0 of the signal tells
// that. The spy has to be new for each file, since an earlier entry would satisfy the check at
// once.
bool tst_SendConnection::sendFile(TCPServiceClientConnection &c, const ZelkTransFileInfo &f, QSignalSpy &finished)
{
    QString id = m_peer.employeeId;
    c.startTransferFile(f, id);
    // The count comes first because the outcome may be emitted inside startTransferFile(). wait()
    // waits for a further signal, so on its own it would then run into the timeout.
    return finished.count() > 0 || finished.wait(WaitMs);
}

// The setting is in seconds, the result in milliseconds. The rows place the lower limit at 3: "3"
// gives 3000, while "2", "0", a negative number, text and a missing setting give 5000.
void tst_SendConnection::connectWait_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("ms");
    QTest::newRow("2") << "2" << 5000;
    QTest::newRow("0") << "0" << 5000;
    QTest::newRow("abc") << "abc" << 5000;
    QTest::newRow("absent") << QString() << 5000;
    QTest::newRow("3") << "3" << 3000;
    QTest::newRow("30") << "30" << 30000;
    QTest::newRow("-7") << "-7" << 5000;
    // The settings page takes up to INT_MAX seconds: the wait stops at the
    // longest a timer can wait instead of wrapping.
    QTest::newRow("2147483") << "2147483" << 2147483000;
    // 2147483 seconds make 2147483000 ms, which still fits an int with its maximum of 2147483647.
    // One second more would be 2147484000, so from here on the maximum itself is expected.
    QTest::newRow("2147484") << "2147484" << std::numeric_limits<int>::max();
    QTest::newRow("INT_MAX") << "2147483647" << std::numeric_limits<int>::max();
}

void tst_SendConnection::connectWait()
{
    QFETCH(QString, setting);
    QFETCH(int, ms);
    // Created anew for each row and before the setting is written; the absent row counts on
    // finding no value left over from the rows before it.
    ZelkTestEnvironment env;
    // Tests for null, not for empty: the null string of the absent row means that nothing is
    // written at all.
    if (!setting.isNull())
        setConfigIniValue("Network/UserTimeout", setting);
    QCOMPARE(TCPServiceClientConnection::connectWaitMs(), ms);
}

// Pins the header of a data frame byte for byte. Ten bytes of content fit one frame, so the count
// of 1 also shows that the header looked up next is the sole one.
void tst_SendConnection::dataHeaderIsFourteenBytes()
{
    ZelkScriptedReceiver r;
    TCPServiceClientConnection c;
    QVERIFY(open(c, r));
    const QString path = writeSource("one.bin", randomBytes(10));
    QSignalSpy finished(&c, &TCPServiceClientBasic::sigTransferFinished);
    QVERIFY(sendFile(c, fileEntry(path, 1), finished));
    QCOMPARE(r.count("data"), 1);
    const QByteArray expected = QByteArray::fromHex("08A79C011A080A06220408001000");
    // Comparing as hex makes a mismatch readable in the report, and toHex() yields lower case on
    // both sides, so the case of the literal does not matter.
    QCOMPARE(r.frames.at(r.types().indexOf("data")).header.toHex(), expected.toHex());
}

void tst_SendConnection::verifyAndOffer()
{
    ZelkScriptedReceiver r;
    TCPServiceClientConnection c;
    QVERIFY(open(c, r));
    // Exact equality shows that nothing beyond these two frames goes out until a file is started.
    QCOMPARE(r.types(), (QStringList{"verify", "offer"}));
    // The verify frame names both sides: the peer passed to startTransferVerify() as verifieduser
    // and the signed-in user as requestuser.
    const auto &v = r.frames.at(0).verify;
    QCOMPARE(QString::fromStdString(v.globalid()), QString("G-E1"));
    QCOMPARE(QString::fromStdString(v.verifieduser()), QString("E2"));
    QCOMPARE(QString::fromStdString(v.requestuser()), QString("E1"));
    const auto &o = r.frames.at(1).offer;
    QCOMPARE(QString::fromStdString(o.username()), QStringLiteral("张三(zhang.san)"));
    QCOMPARE(QString::fromStdString(o.userid()), QString("E1"));
    QCOMPARE(QString::fromStdString(o.usercode()), QString("C1"));
    QCOMPARE(QString::fromStdString(o.description()), QString("d"));

    // A refusal with its text reaches the manager.
    ZelkScriptedReceiver busy;
    busy.verifyOk = false;
    busy.verifyError = "is sending";
    TCPServiceClientConnection c2;
    // open() would merely return false for the refusal. The steps are made by hand so that the spy
    // can be asked for the text in argument 2.
    QSignalSpy connected(&c2, &TCPServiceClientBasic::sigTransferConnect);
    QSignalSpy verified(&c2, &TCPServiceClientBasic::sigTransferVerify);
    QString id = "E2";
    c2.setHostAddr(QHostAddress::LocalHost, busy.port(), id);
    QVERIFY(connected.wait(WaitMs));
    c2.startTransferVerify(&m_peer);
    QVERIFY(verified.wait(WaitMs));
    QCOMPARE(verified.first().at(0).toBool(), false);
    QCOMPARE(verified.first().at(2).toString(), QString("is sending"));
}

// The column "frames" holds the expected content size of each data frame. The largest is 1048556
// bytes, so 3000000 bytes split into two of those plus 902888.
void tst_SendConnection::frameSizes_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<quint64>("offset");
    QTest::addColumn<QVector<int>>("frames");
    QTest::newRow("empty file") << qint64(0) << quint64(0) << QVector<int>{};
    QTest::newRow("three frames") << qint64(3000000) << quint64(0) << QVector<int>{1048556, 1048556, 902888};
    // The two rows around the limit: exactly 1048556 bytes must not be followed by an empty frame,
    // and one byte more must produce a second frame holding that single byte.
    QTest::newRow("one full frame") << qint64(1048556) << quint64(0) << QVector<int>{1048556};
    QTest::newRow("one byte over") << qint64(1048557) << quint64(0) << QVector<int>{1048556, 1};
    QTest::newRow("resume") << qint64(1500000) << quint64(1000000) << QVector<int>{500000};
    QTest::newRow("resume at the end") << qint64(5000) << quint64(5000) << QVector<int>{};
    // The receiver names an offset past the end of the file. The transfer is still expected to
    // succeed: no data frame, but an end frame as for a complete file.
    QTest::newRow("offset beyond the end") << qint64(5000) << quint64(900000) << QVector<int>{};
}

void tst_SendConnection::frameSizes()
{
    QFETCH(qint64, size);
    QFETCH(quint64, offset);
    QFETCH(QVector<int>, frames);
    ZelkScriptedReceiver r;
    // The offset goes with the answer ResumeBroken; rows starting at 0 use the plain OK.
    r.startResult = offset ? Zelk::p2p_StartTransferFile_Reponse::ResumeBroken : Zelk::p2p_StartTransferFile_Reponse::OK;
    r.startOffset = offset;
    TCPServiceClientConnection c;
    QVERIFY(open(c, r));
    const QByteArray data = randomBytes(size);
    const QString path = writeSource("f.bin", data);
    QVERIFY(!path.isEmpty());
    // A whole second, because the end frame carries the modification time as a 32-bit count of
    // seconds and is compared with this value below.
    const QDateTime mtime = QDateTime::fromSecsSinceEpoch(1600000000);
    {
        // The time is set after the content, since writing would change it again. ReadWrite keeps
        // the content, and the enclosing block closes the file before the connection reads it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(mtime, QFileDevice::FileModificationTime));
    }
    QSignalSpy finished(&c, &TCPServiceClientBasic::sigTransferFinished);
    // The signal is overloaded, so the parameter list has to pick the variant the spy records.
    QSignalSpy bytes(&c, QOverload<double, qlonglong, qlonglong, QString>::of(&TCPServiceClientBasic::sigBytesArrived));
    ZelkTransFileInfo entry = fileEntry(path, 3);
    QVERIFY(sendFile(c, entry, finished));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toBool(), true);

    QCOMPARE(r.dataSizes(), frames);
    // Mirrors the expected clamping: offset 900000 with size 5000 gives 5000, and mid(5000) of
    // 5000 bytes is empty. For the resume row it gives 1000000, leaving the last 500000 bytes.
    const qint64 start = qint64(qMin<quint64>(offset, quint64(size)));
    QCOMPARE(r.received, data.mid(int(start)));
    QCOMPARE(r.types().last(), QString("end"));
    QCOMPARE(r.frames.last().end.lastmodified(), quint32(1600000000));
    const auto &announce = r.frames.at(r.types().indexOf("start")).start;
    // The announced size is that of the whole file even when resuming: 1500000, not the 500000
    // still to be sent.
    QCOMPARE(announce.filetotalsize(), quint64(size));
    QCOMPARE(announce.fileflag(), quint32(3));
    QCOMPARE(QString::fromStdString(announce.filemd5()), fileMD5(path));
    QCOMPARE(QString::fromStdString(announce.relativepath()), QString("f.bin"));
    // One progress signal per data frame, hence none for an empty file or a resume at the end.
    QCOMPARE(bytes.count(), frames.size());
    if (!frames.isEmpty()) {
        // At the last frame both counts equal the file size. On a resume the part skipped is
        // therefore included: 1500000 after sending 500000 bytes.
        QCOMPARE(bytes.last().at(1).toLongLong(), size);
        QCOMPARE(bytes.last().at(2).toLongLong(), size);
    }
}

// "after" lists the frame types expected once the start frame has been answered. Skip counts as
// success although nothing is sent; Error fails the file without an end frame.
void tst_SendConnection::startAnswers_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("Skip") << int(Zelk::p2p_StartTransferFile_Reponse::Skip) << true << QStringList{};
    QTest::newRow("Error") << int(Zelk::p2p_StartTransferFile_Reponse::Error) << false << QStringList{};
    QTest::newRow("OK") << int(Zelk::p2p_StartTransferFile_Reponse::OK) << true << QStringList{"data", "end"};
}

void tst_SendConnection::startAnswers()
{
    QFETCH(int, result);
    QFETCH(bool, ok);
    QFETCH(QStringList, after);
    ZelkScriptedReceiver r;
    r.startResult = Zelk::p2p_StartTransferFile_Reponse_Result(result);
    TCPServiceClientConnection c;
    QVERIFY(open(c, r));
    const QString path = writeSource("s.bin", randomBytes(100));
    QSignalSpy finished(&c, &TCPServiceClientBasic::sigTransferFinished);
    QString preset = "0123456789ABCDEF0123456789ABCDEF";
    ZelkTransFileInfo entry = fileEntry(path, 1);
    entry.fileMd5 = preset;
    QVERIFY(sendFile(c, entry, finished));
    // Leaves time for a second outcome or a stray frame to arrive, without which the exact
    // comparisons below would prove little.
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toBool(), ok);
    // Index 0 is verify, 1 the offer and 2 the start frame, so the answer's consequences begin at
    // 3.
    QCOMPARE(r.types().mid(3), after);
    // A digest given by the manager is announced as it is.
    QCOMPARE(QString::fromStdString(r.frames.at(2).start.filemd5()), preset);
}

// The data itself goes through, but the receiver answers the end frame with Error. The outcome has
// to follow that last answer and not the number of bytes sent.
void tst_SendConnection::endAnsweredError()
{
    ZelkScriptedReceiver r;
    r.endResult = Zelk::p2p_TransferFileSuccess_Response::Error;
    TCPServiceClientConnection c;
    QVERIFY(open(c, r));
    QSignalSpy finished(&c, &TCPServiceClientBasic::sigTransferFinished);
    QVERIFY(sendFile(c, fileEntry(writeSource("e.bin", randomBytes(10)), 1), finished));
    QCOMPARE(finished.first().at(0).toBool(), false);
}

void tst_SendConnection::cancel_data()
{
    QTest::addColumn<bool>("quiet");
    QTest::newRow("loud") << false;
    QTest::newRow("quiet") << true;
}

// Cancels in the middle of a file. A loud cancel tells the receiver with one broken frame, a quiet
// one sends nothing; neither reports the file as finished.
void tst_SendConnection::cancel()
{
    QFETCH(bool, quiet);
    ZelkScriptedReceiver r;
    // Without an acknowledgement the sender is held after its first data frame. The 3000000 bytes
    // need three frames, so there is more to send when the cancel comes.
    r.ackLimit = 0;
    TCPServiceClientConnection c;
    QVERIFY(open(c, r));
    QSignalSpy finished(&c, &TCPServiceClientBasic::sigTransferFinished);
    QString id = "E2";
    c.startTransferFile(fileEntry(writeSource("c.bin", randomBytes(3000000)), 4), id);
    QTRY_COMPARE_WITH_TIMEOUT(r.count("data"), 1, WaitMs);
    c.cancelTransfer(&m_peer, 4, quiet);
    // A late acknowledgement sends nothing more.
    r.acknowledgeData();
    if (!quiet)
        QTRY_COMPARE_WITH_TIMEOUT(r.count("broken"), 1, WaitMs);
    // The absence of further frames can only be shown by waiting a while. The quiet case has no
    // frame to wait for and relies on this alone.
    QTest::qWait(100);
    QCOMPARE(r.count("data"), 1);
    QCOMPARE(r.count("broken"), quiet ? 0 : 1);
    // The broken frame carries flag 0, although the file was started and cancelled with flag 4.
    if (!quiet)
        QCOMPARE(r.frames.last().fileFlag, quint32(0));
    QCOMPARE(finished.count(), 0);
}

// Here the receiver ends the transfer. The connection has to report it through sigTransferBroken
// and count as stopped afterwards.
void tst_SendConnection::receiverBreaksOff()
{
    ZelkScriptedReceiver r;
    r.ackLimit = 0;
    TCPServiceClientConnection c;
    QVERIFY(open(c, r));
    QSignalSpy broken(&c, &TCPServiceClientBasic::sigTransferBroken);
    QString id = "E2";
    c.startTransferFile(fileEntry(writeSource("b.bin", randomBytes(3000000)), 2), id);
    QTRY_COMPARE_WITH_TIMEOUT(r.count("data"), 1, WaitMs);
    // The order matters: on one stream the break arrives before the acknowledgement, which must
    // then no longer release the second data frame.
    r.breakOff(1);
    r.acknowledgeData();
    QVERIFY(broken.wait(WaitMs));
    // The value comes from breakOff(1); the file itself has flag 2, so the two cannot be confused.
    QCOMPARE(broken.first().at(1).toInt(), 1);
    QTest::qWait(100);
    QCOMPARE(r.count("data"), 1);
    QVERIFY(c.isStopped());
}

// 3000000 bytes are announced, but the source is cut to 1100000 once a data frame has arrived.
// After the first 1048556 bytes at most 51444 remain, so the announced size cannot be reached and
// the file has to fail without an end frame.
void tst_SendConnection::shrinkingSourceEnds()
{
    ZelkScriptedReceiver r;
    const QString path = writeSource("shrink.bin", randomBytes(3000000));
    // The source loses its tail after the first frame went out.
    r.onFrame = [path](const ZelkScriptedReceiver::Frame &f) {
        if (f.type == "data")
            QFile::resize(path, 1100000);
    };
    TCPServiceClientConnection c;
    QVERIFY(open(c, r));
    QSignalSpy finished(&c, &TCPServiceClientBasic::sigTransferFinished);
    QVERIFY(sendFile(c, fileEntry(path, 1), finished));
    QCOMPARE(finished.first().at(0).toBool(), false);
    QTest::qWait(100);
    QCOMPARE(r.count("end"), 0);
    // Two frames are the upper limit; whether the short remainder is still sent is left open. An
    // empty frame is ruled out below, since it would bring the transfer no further.
    QVERIFY(r.count("data") <= 2);
    for (int size : r.dataSizes())
        QVERIFY(size > 0);
}

// The file does not exist. The failure has to be reported before the start frame, so the receiver
// hears nothing of the file.
void tst_SendConnection::unopenableSourceFails()
{
    ZelkScriptedReceiver r;
    TCPServiceClientConnection c;
    QVERIFY(open(c, r));
    QSignalSpy finished(&c, &TCPServiceClientBasic::sigTransferFinished);
    ZelkTransFileInfo entry = fileEntry(QDir::current().filePath("missing.bin"), 1);
    QVERIFY(sendFile(c, entry, finished));
    QCOMPARE(finished.first().at(0).toBool(), false);
    QCOMPARE(r.count("start"), 0);
}

void tst_SendConnection::refusedPortFailsOnce()
{
    // Listening on port 0 lets the system choose a free port. The block closes the listener again,
    // which leaves a number that was free a moment ago and should refuse the connection.
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    TCPServiceClientConnection c;
    QSignalSpy failed(&c, &TCPServiceClientBasic::sigTransferFailed);
    QSignalSpy connected(&c, &TCPServiceClientBasic::sigTransferConnect);
    QSignalSpy lost(&c, &TCPServiceClientBasic::sigTransferDisConnect);
    QString id = "E2";
    c.setHostAddr(QHostAddress::LocalHost, port, id);
    QVERIFY(failed.wait(WaitMs));
    // Time for a second failure signal to show up. One refused attempt must be reported once, and
    // not as a lost link either, as there never was one.
    QTest::qWait(300);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().at(0).value<QAbstractSocket::SocketError>(), QAbstractSocket::ConnectionRefusedError);
    QCOMPARE(connected.count(), 0);
    QCOMPARE(lost.count(), 0);

    // The same connection goes on to the next address.
    ZelkScriptedReceiver r;
    // Reuses the connection that just failed. It has to connect without a further failure signal,
    // so the count stays at 1.
    c.setHostAddr(QHostAddress::LocalHost, r.port(), id);
    QVERIFY(connected.wait(WaitMs));
    QCOMPARE(failed.count(), 1);
}

// Feeds answers whose boundaries do not match the writes. No request is made beforehand: both
// frames are written by the test, and the receiver's own answer to an offer is switched off.
void tst_SendConnection::answersCutAndJoined()
{
    ZelkScriptedReceiver r;
    r.answerOffer = false;
    TCPServiceClientConnection c;
    QSignalSpy connected(&c, &TCPServiceClientBasic::sigTransferConnect);
    QSignalSpy verified(&c, &TCPServiceClientBasic::sigTransferVerify);
    QSignalSpy started(&c, &TCPServiceClientBasic::sigTransferStart);
    QString id = "E2";
    c.setHostAddr(QHostAddress::LocalHost, r.port(), id);
    QVERIFY(connected.wait(WaitMs));
    // The sender can see the link established before the receiver has taken up its socket, so
    // writing has to wait for that as well.
    QTRY_VERIFY_WITH_TIMEOUT(r.socket(), WaitMs);

    // Two answers in one write, the second one cut after three bytes.
    Zelk::p2p_verify_Response v;
    v.set_result(Zelk::p2p_verify_Response::SUCCESS);
    Zelk::p2p_SendFile_Response s;
    s.set_result(Zelk::p2p_SendFile_Response::SUCCESS);
    QByteArray both;
    for (const auto &frame : {ZelkFrame::build(QSharedPointer<Zelk::p2p_verify_Response>::create(v),
                                               Zelk::TYPE_VERIFY_RESPONSE),
                              ZelkFrame::build(QSharedPointer<Zelk::p2p_SendFile_Response>::create(s),
                                               Zelk::TYPE_SENDFILE_RESPONSE)})
        both.append(frame->data(), frame->length());
    // The first write holds the whole verify answer and all but the last three bytes of the offer
    // answer. The first must be handled at once, the second kept until it is complete, hence a
    // count of 0 for started.
    const int cut = both.size() - 3;
    r.writeRaw(both.left(cut));
    QVERIFY(verified.wait(WaitMs));
    QTest::qWait(50);
    QCOMPARE(started.count(), 0);
    // Sends the missing bytes one by one. Flushing and pausing after each gives the connection the
    // chance to read them singly and find the frame still incomplete.
    for (int i = cut; i < both.size(); ++i) {
        r.writeRaw(both.mid(i, 1));
        r.socket()->flush();
        QTest::qWait(5);
    }
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, WaitMs);
    // The verify answer stays counted once: its bytes must have left the buffer and not be parsed
    // again when the rest arrives.
    QCOMPARE(verified.count(), 1);
}

// A frame announcing an impossible length has to end the link exactly once. 2 GiB is one more than
// the largest int, so a length kept in a signed 32-bit variable would turn negative.
void tst_SendConnection::hostileAnswerDropsTheLink()
{
    ZelkScriptedReceiver r;
    TCPServiceClientConnection c;
    QSignalSpy connected(&c, &TCPServiceClientBasic::sigTransferConnect);
    QSignalSpy lost(&c, &TCPServiceClientBasic::sigTransferDisConnect);
    QSignalSpy verified(&c, &TCPServiceClientBasic::sigTransferVerify);
    QString id = "E2";
    c.setHostAddr(QHostAddress::LocalHost, r.port(), id);
    QVERIFY(connected.wait(WaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(r.socket(), WaitMs);
    // L of 2 GiB: refused before anything is allocated or read.
    r.writeRaw(QByteArray::fromHex("80000000000a"));
    // Just six bytes are sent, so the drop has to come from the announced length alone; a reader
    // waiting for the frame to complete would run into the timeout here.
    QVERIFY(lost.wait(WaitMs));
    QTest::qWait(100);
    QCOMPARE(lost.count(), 1);
    QCOMPARE(verified.count(), 0);
}

// As the test class is defined right here, its .moc has to follow; it holds the meta object
// through which Qt Test finds the slots.
ZELK_TEST_MAIN(tst_SendConnection)
#include "tst_sendconnection.moc"
