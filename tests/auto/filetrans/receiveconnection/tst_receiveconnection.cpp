/*
 * Drives a live listener with senders that write protocol frames byte for byte, and checks the
 * answers, the bytes handed on and which links survive. Each test gets a fresh listener.
 * connectSender() links a sender to it and hooks the new connection's signals to the shared
 * recording fields, which the test then compares with what it sent. answerStarts() has to be
 * hooked up before a start request goes out, because the receiving application's reply comes from
 * the test itself. Waiting is done with calls that keep the event loop running, so sockets and
 * timers go on working meanwhile.
 */
#include "ZelkTestEnvironment.h"

#include "../support/ZelkScriptedSender.h"

#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "Interfaces/VekLoginRecord.h"
#include "FileTrans/Connection/TCPServiceServerConnection.h"
#include "FileTrans/Engine/TCPServiceServerListen.h"
#include "Common/system/ZelkSettingsValues.h"
#include "FileTrans/Records/ZelkFileTransConstants.h"
#include "FileTrans/Engine/ZelkReceiveJob.h"
#include "FileTrans/Engine/ZelkTranserferListenManager.h"

#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

// The receiving connection against a sender written by hand: how frames are
// cut up on the wire, what it hands on, and what it closes on.
class tst_ReceiveConnection : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() once, but init() and cleanup() around every test and every data
    // row, so no row inherits links or recorded bytes from the one before.
    void initTestCase();
    void init();
    void cleanup();
    void verifyComparesExactly_data();
    void verifyComparesExactly();
    void offerOnlyFromVerifiedSender_data();
    void offerOnlyFromVerifiedSender();
    void megabyteFrameInSmallWrites();
    void framesCutAnywhere_data();
    void framesCutAnywhere();
    void resumeOffsetCountsIn();
    void skippedFileDataIsNotReported();
    void endDeliveredAfterTheRead();
    void hostileFramesClose_data();
    void hostileFramesClose();
    void twoSendersTwoConnections();
    void connectAndCloseLeavesNoLink();
    void unverifiedLinkIsClosedInTime();
    void linksPerAddressAreBounded();
    void refusedOfferTakesItsLinkAlong();

private:
    // Connects a sender and returns the receiving connection for it.
    TCPServiceServerConnection *connectSender(ZelkScriptedSender &sender);
    // Answers every start request with this result and offset.
    void answerStarts(TCPServiceServerConnection *c, int result, qint64 offset);

    std::unique_ptr<TCPServiceServerListen> m_listen;
    // Length of each payload piece in order of arrival. A frame may come as many pieces, so this
    // shows how the reader split it, while m_arrived holds only the joined bytes.
    QList<int> m_pieces;
    QByteArray m_arrived;
    // Running position and announced total as reported with each piece; both lists grow in step
    // with m_pieces.
    QList<qint64> m_done;
    QList<qint64> m_totals;
    int m_ends = 0;
    // Starts as true, so a test expecting false passes only if the end signal really came and
    // found the connection no longer reading.
    bool m_readingAtEnd = true;
};

// Sets the logged-in user that every verify request in these tests is measured against. Id and
// user name differ only in case, so a check against the wrong field, or one that ignores case,
// would accept "me" and fail the "other case" row.
void tst_ReceiveConnection::initTestCase()
{
    VekLoginOptionIntf *option = VekLoginLibrary::loginOptionIntf();
    QVERIFY2(option, "login stand-in not found beside the test");
    VekLoginRecord record;
    record.employeeId = "ME";
    record.userName = "me";
    option->setCurrentUser(record);
}

void tst_ReceiveConnection::init()
{
    m_listen.reset(new TCPServiceServerListen(nullptr));
    QVERIFY(m_listen->isListening());
    // The tests take the port from the listener instead of assuming a number, so a zero here would
    // make every later connect pointless.
    QVERIFY(m_listen->serverPort() != 0);
    m_pieces.clear();
    m_arrived.clear();
    m_done.clear();
    m_totals.clear();
    m_ends = 0;
    m_readingAtEnd = true;
}

void tst_ReceiveConnection::cleanup()
{
    m_listen.reset();
}

// Returns null on failure instead of using QVERIFY, whose bare return does not compile in a
// function with a return value; callers wrap the call in QVERIFY. Every connection made here
// records into the same fields, so tests that look at the bytes use a single sender.
TCPServiceServerConnection *tst_ReceiveConnection::connectSender(ZelkScriptedSender &sender)
{
    // Counted before connecting: the growth of this list is the only sign that the listener has
    // taken the link, since the sender's socket can be connected earlier than that.
    const int before = m_listen->directConnections().size();
    if (!sender.connectTo(m_listen->serverPort()))
        return nullptr;
    QElapsedTimer t;
    t.start();
    while (m_listen->directConnections().size() == before && t.elapsed() < ZelkTestHangMs)
        QTest::qWait(5);
    if (m_listen->directConnections().size() == before)
        return nullptr;
    // The newest link is taken to be the last in the list, so senders have to be connected one
    // after another, never two at once.
    auto *c = qobject_cast<TCPServiceServerConnection *>(m_listen->directConnections().last());
    connect(c,
            QOverload<double, qlonglong, qlonglong, const char *, qlonglong, QString>::of(
                &TCPServiceClientBasic::sigBytesArrived),
            this, [this](double, qlonglong done, qlonglong total, const char *data, qlonglong length, QString) {
                m_pieces << int(length);
                m_arrived.append(data, int(length));
                m_done << done;
                m_totals << total;
            });
    // Samples isReading() inside the signal itself; asking later would say nothing about whether
    // the end was delivered from within the read.
    connect(c, &TCPServiceClientBasic::sigTransferFileFinshed, this, [this, c] {
        ++m_ends;
        m_readingAtEnd = c->isReading();
    });
    return c;
}

// Stands in for the application that decides on a file. The connection is also the context object,
// so the handler disappears with it and cannot be called on a deleted one. The callers send no
// verify request first; a start is answered without it.
void tst_ReceiveConnection::answerStarts(TCPServiceServerConnection *c, int result, qint64 offset)
{
    connect(c, &TCPServiceClientBasic::sigClientTransferFileStart, c, [c, result, offset] {
        QString none;
        c->SendFileStartRespose(offset, Zelk::p2p_StartTransferFile_Reponse_Result(result), none);
    });
}

// Result 0 means accepted and 1 rejected; only the exact id "ME" from initTestCase() is accepted.
void tst_ReceiveConnection::verifyComparesExactly_data()
{
    QTest::addColumn<QString>("verified");
    QTest::addColumn<int>("result");
    QTest::newRow("own id") << "ME" << 0;
    QTest::newRow("other case") << "me" << 1;
    QTest::newRow("other user") << "YOU" << 1;
    QTest::newRow("empty") << "" << 1;
}

void tst_ReceiveConnection::verifyComparesExactly()
{
    QFETCH(QString, verified);
    QFETCH(int, result);
    ZelkScriptedSender sender;
    QVERIFY(connectSender(sender));
    const ZelkScriptedSender::Answer *a = sender.request(ZelkScriptedSender::verify(verified, "S"));
    QVERIFY(a);
    QCOMPARE(a->type, QString("verify"));
    QCOMPARE(a->result, result);
    // The text is compared whole, so its wording is part of what the receiver has to keep.
    QCOMPARE(a->error, result ? QString("not the dst usrer") : QString());
    // The link stays open either way.
    QCOMPARE(sender.socket.state(), QAbstractSocket::ConnectedState);
}

// An offer is shown only if verification succeeded and the offering id equals the one that
// verified. Each refused row breaks one part: no verify sent, a wrong target id, or verified as
// "S" but offered as "T".
void tst_ReceiveConnection::offerOnlyFromVerifiedSender_data()
{
    QTest::addColumn<QString>("verified");
    QTest::addColumn<QString>("requester");
    QTest::addColumn<QString>("offeredBy");
    QTest::addColumn<bool>("shown");
    QTest::newRow("verified sender") << "ME" << "S" << "S" << true;
    QTest::newRow("no verification") << "" << "" << "S" << false;
    QTest::newRow("failed verification") << "YOU" << "S" << "S" << false;
    QTest::newRow("other user than verified") << "ME" << "S" << "T" << false;
}

void tst_ReceiveConnection::offerOnlyFromVerifiedSender()
{
    QFETCH(QString, verified);
    QFETCH(QString, requester);
    QFETCH(QString, offeredBy);
    QFETCH(bool, shown);
    QList<ZelkReceiveJob *> jobs;
    connect(m_listen.get(), &TCPServiceServerListen::sigReceiveJob, this,
            [&jobs](ZelkReceiveJob *job) { jobs << job; });
    ZelkScriptedSender sender;
    QVERIFY(connectSender(sender));
    // An empty requester means that no verify frame is sent at all, which differs from sending one
    // that fails.
    if (!requester.isEmpty())
        QVERIFY(sender.request(ZelkScriptedSender::verify(verified, requester)));
    sender.write(ZelkScriptedSender::offer(offeredBy, "Sam", {{"a.txt", "FILE", 1, 3}}));
    if (shown) {
        QTRY_COMPARE_WITH_TIMEOUT(jobs.size(), 1, ZelkTestHangMs);
        QCOMPARE(jobs.first()->sender().employeeId, offeredBy);
        QCOMPARE(jobs.first()->items().size(), 1);
        // A second offer on the same link is refused.
        const ZelkScriptedSender::Answer *a =
            sender.request(ZelkScriptedSender::offer(offeredBy, "Sam", {{"b.txt", "FILE", 1, 3}}));
        QVERIFY(a);
        QCOMPARE(a->result, 1);
        // The refusal must also leave no second job behind; checking the answer alone would not
        // show that.
        QCOMPARE(jobs.size(), 1);
    } else {
        // One more than the answers already held: a row with a verify request has one by now and
        // waits for the second, the row without waits for the first.
        QVERIFY(sender.waitAnswers(sender.answers.size() + 1));
        QCOMPARE(sender.answers.last().type, QString("offer"));
        QCOMPARE(sender.answers.last().result, 1);
        QVERIFY(jobs.isEmpty());
    }
}

// Shows that payload is handed on while its frame is still incomplete, yet acknowledged only once
// the frame is whole. The sizes follow from 20 bytes of framing in front of the payload, making
// the frame exactly 1048576 bytes.
void tst_ReceiveConnection::megabyteFrameInSmallWrites()
{
    ZelkScriptedSender sender;
    TCPServiceServerConnection *c = connectSender(sender);
    QVERIFY(c);
    answerStarts(c, 0, 0);
    const int payloadSize = 1048576 - 20;
    QByteArray content(payloadSize, Qt::Uninitialized);
    // The i / 251 term breaks the 256-byte period of i * 7. Without it, bytes 0 and 256 would both
    // be 0 and a shift by 256 would go unnoticed; with it, byte 256 is 1.
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 + i / 251);
    QVERIFY(sender.request(ZelkScriptedSender::start(1, "big.bin", quint64(payloadSize), "x")));
    const QByteArray frame = ZelkScriptedSender::data(1, 0, content);
    QCOMPARE(frame.size(), 1048576);
    // One write at a time, each read by the receiver before the next.
    for (int at = 0; at < frame.size(); at += 20000) {
        // Waiting for a new piece after every write keeps writes from merging in the socket
        // buffers; the exact piece sizes below depend on that.
        const int piecesBefore = m_pieces.size();
        sender.write(frame.mid(at, 20000));
        QTRY_VERIFY_WITH_TIMEOUT(m_pieces.size() > piecesBefore, ZelkTestHangMs);
        // No acknowledgement may come before the last write, the one starting at 1040000.
        if (at + 20000 < frame.size())
            QCOMPARE(sender.count("data"), 0);
    }
    // One answer for the start request and one for the single data frame.
    QVERIFY(sender.waitAnswers(2));
    QCOMPARE(sender.count("data"), 1);
    // The first write carries the 20 framing bytes, leaving 19980 of its 20000 for payload.
    QCOMPARE(m_pieces.first(), 19980);
    for (int i = 1; i + 1 < m_pieces.size(); ++i)
        QCOMPARE(m_pieces.at(i), 20000);
    // 52 full writes cover 1040000 bytes and a 53rd brings the remaining 8576.
    QCOMPARE(m_pieces.size(), 53);
    QCOMPARE(m_pieces.last(), 1048576 - 52 * 20000);
    QCOMPARE(m_arrived, content);
    QCOMPARE(m_done.last(), qint64(payloadSize));
    QCOMPARE(m_totals.last(), qint64(payloadSize));
}

// Cuts are ascending offsets into two joined frames of 120 bytes each. A frame opens with four
// length bytes and two for the header length, so 2 and 5 fall inside those fields, 9 falls in the
// header, and 120 is the seam.
void tst_ReceiveConnection::framesCutAnywhere_data()
{
    QTest::addColumn<QList<int>>("cuts");
    QTest::newRow("two frames in one write") << QList<int>();
    QTest::newRow("inside the length field") << QList<int>{2};
    QTest::newRow("inside the header length") << QList<int>{5};
    QTest::newRow("inside the header") << QList<int>{9};
    QTest::newRow("first frame and a bit of the second") << QList<int>{120};
    QTest::newRow("byte by byte at the seam") << QList<int>{116, 117, 118, 119, 120, 121, 122};
}

void tst_ReceiveConnection::framesCutAnywhere()
{
    QFETCH(QList<int>, cuts);
    ZelkScriptedSender sender;
    TCPServiceServerConnection *c = connectSender(sender);
    QVERIFY(c);
    answerStarts(c, 0, 0);
    QVERIFY(sender.request(ZelkScriptedSender::start(1, "f", 200, "x")));
    const QByteArray one(100, 'a');
    const QByteArray two(100, 'b');
    const QByteArray first = ZelkScriptedSender::data(1, 0, one);
    QCOMPARE(first.size(), 120);
    const QByteArray bytes = first + ZelkScriptedSender::data(1, 100, two);
    int at = 0;
    // With the single cut 2, this writes 2 bytes and the remaining 238 follow after the loop. With
    // no cuts, the loop is skipped and both frames go out together.
    for (int cut : cuts) {
        sender.write(bytes.mid(at, cut - at));
        // Gives the part time to be sent and read by itself; back-to-back writes could reach the
        // receiver as one read and the cut would test nothing.
        QTest::qWait(20);
        at = cut;
    }
    sender.write(bytes.mid(at));
    // The start answer plus one for each data frame.
    QVERIFY(sender.waitAnswers(3));
    QCOMPARE(sender.count("data"), 2);
    QCOMPARE(m_arrived, one + two);
    QCOMPARE(m_done.last(), qint64(200));
    QCOMPARE(sender.socket.state(), QAbstractSocket::ConnectedState);
}

// Progress counts from the start of the file, not of this transfer: 4096 bytes after an offset of
// 1000000 are reported as 1004096, against the full total of 1500000.
void tst_ReceiveConnection::resumeOffsetCountsIn()
{
    ZelkScriptedSender sender;
    TCPServiceServerConnection *c = connectSender(sender);
    QVERIFY(c);
    answerStarts(c, 1, 1000000);
    const ZelkScriptedSender::Answer *a = sender.request(ZelkScriptedSender::start(1, "f", 1500000, "x"));
    QVERIFY(a);
    QCOMPARE(a->fileAddr, quint64(1000000));
    QVERIFY(sender.request(ZelkScriptedSender::data(1, 1000000, QByteArray(4096, 'r'))));
    QCOMPARE(m_done.first(), qint64(1000000 + 4096));
    QCOMPARE(m_totals.first(), qint64(1500000));
}

void tst_ReceiveConnection::skippedFileDataIsNotReported()
{
    ZelkScriptedSender sender;
    TCPServiceServerConnection *c = connectSender(sender);
    QVERIFY(c);
    // Captured by reference below, so changing it later changes the answer to the next start
    // request on the same connection.
    int result = 3;
    connect(c, &TCPServiceClientBasic::sigClientTransferFileStart, c, [c, &result] {
        QString none;
        c->SendFileStartRespose(0, Zelk::p2p_StartTransferFile_Reponse_Result(result), none);
    });
    QCOMPARE(sender.request(ZelkScriptedSender::start(1, "f", 10, "x"))->result, 3);
    // Data for a skipped file is still acknowledged, so the sender gets its answer, but no piece
    // is reported.
    QVERIFY(sender.request(ZelkScriptedSender::data(1, 0, QByteArray(10, 's'))));
    QVERIFY(m_pieces.isEmpty());
    // The second file is accepted on the same link: skipping has to end with the file it was meant
    // for, and "hello" must be all that arrived.
    result = 0;
    QCOMPARE(sender.request(ZelkScriptedSender::start(2, "g", 5, "x"))->result, 0);
    QVERIFY(sender.request(ZelkScriptedSender::data(2, 0, "hello")));
    QCOMPARE(m_arrived, QByteArray("hello"));
}

// The end may be signalled only after the connection has left its read routine, even when data and
// end arrive together and could be handled in one go.
void tst_ReceiveConnection::endDeliveredAfterTheRead()
{
    ZelkScriptedSender sender;
    TCPServiceServerConnection *c = connectSender(sender);
    QVERIFY(c);
    answerStarts(c, 0, 0);
    QVERIFY(sender.request(ZelkScriptedSender::start(1, "f", 5, "x")));
    // Data and end in one write: the end still comes after the reader.
    sender.write(ZelkScriptedSender::data(1, 0, "hello") + ZelkScriptedSender::end(1, 1000));
    QTRY_COMPARE_WITH_TIMEOUT(m_ends, 1, ZelkTestHangMs);
    QVERIFY(!m_readingAtEnd);
    QCOMPARE(m_arrived, QByteArray("hello"));
}

// "allowed" is the least number of bytes that must have been handed on by the time the link
// closes. The test announces a file of 100 bytes, which the last two rows exceed.
void tst_ReceiveConnection::hostileFramesClose_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("allowed");
    // Builds a frame opening by hand, high byte first, so that length and header length can
    // contradict each other or the bytes that follow.
    auto raw = [](quint32 l, quint16 h, int tail) {
        QByteArray b;
        b.append(char(l >> 24)).append(char(l >> 16)).append(char(l >> 8)).append(char(l));
        b.append(char(h >> 8)).append(char(h));
        return b + QByteArray(tail, 'z');
    };
    // 32768 and, two rows down, 0x80000000 are the first values that turn negative in signed
    // 16-bit and 32-bit integers. Far fewer bytes are sent than announced, so the receiver has to
    // close on the numbers alone instead of waiting for the rest.
    QTest::newRow("header of 32768") << raw(40000, 32768, 100) << 0;
    QTest::newRow("length under header") << raw(5, 10, 20) << 0;
    QTest::newRow("length of 2 GiB") << raw(0x80000000u, 10, 100) << 0;
    QTest::newRow("data beyond the total") << ZelkScriptedSender::data(1, 0, QByteArray(200, 'd')) << 0;
    // Each frame fits by itself, but 60 + 60 passes 100, so the check has to add up across frames.
    // The first 60 bytes are valid and must arrive.
    QTest::newRow("second frame beyond the total")
        << ZelkScriptedSender::data(1, 0, QByteArray(60, 'd')) + ZelkScriptedSender::data(1, 60, QByteArray(60, 'e'))
        << 60;
}

void tst_ReceiveConnection::hostileFramesClose()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, allowed);
    ZelkScriptedSender sender;
    TCPServiceServerConnection *c = connectSender(sender);
    QVERIFY(c);
    answerStarts(c, 0, 0);
    QVERIFY(sender.request(ZelkScriptedSender::start(1, "f", 100, "x")));
    sender.write(bytes);
    QVERIFY(sender.waitClosed());
    // Nothing beyond the announced size ever reaches a file.
    QVERIFY(m_arrived.size() >= allowed);
    // Part of an oversized frame may be handed on before the close, but never past the announced
    // 100 bytes.
    QVERIFY(m_arrived.size() <= 100);
}

void tst_ReceiveConnection::twoSendersTwoConnections()
{
    ZelkScriptedSender a;
    ZelkScriptedSender b;
    TCPServiceServerConnection *ca = connectSender(a);
    TCPServiceServerConnection *cb = connectSender(b);
    QVERIFY(ca && cb && ca != cb);
    ZelkTranserferListenManager *ma = m_listen->listenManager(ca);
    ZelkTranserferListenManager *mb = m_listen->listenManager(cb);
    QVERIFY(ma && mb && ma != mb);
    QCOMPARE(m_listen->directConnections().size(), 2);
    // A manager that retires takes its connection with it, and only that one.
    ma->retire();
    QTRY_COMPARE_WITH_TIMEOUT(m_listen->directConnections().size(), 1, ZelkTestHangMs);
    // The list holds base class pointers and QCOMPARE wants both sides of one type, hence the
    // cast.
    QCOMPARE(m_listen->directConnections().first(), static_cast<TCPServiceClientBasic *>(cb));
    QVERIFY(a.waitClosed());
    QCOMPARE(b.socket.state(), QAbstractSocket::ConnectedState);
}

void tst_ReceiveConnection::connectAndCloseLeavesNoLink()
{
    // 1,000 colleagues (or one prober) connect and go without a word, in
    // waves of 25 open at once; the receiving side accepts meanwhile, and
    // each wave's links are gone before the next comes.
    int peak = 0;
    for (int wave = 0; wave < 40; ++wave) {
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < 25; ++i) {
            sockets.emplace_back(new QTcpSocket);
            sockets.back()->connectToHost(QHostAddress::LocalHost, m_listen->serverPort());
        }
        // Connected, or (beyond the bound per address) already reset.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(sockets.begin(), sockets.end(),
                                             [](const std::unique_ptr<QTcpSocket> &s) {
                                                 return s->state() != QAbstractSocket::ConnectingState
                                                        && s->state() != QAbstractSocket::HostLookupState;
                                             }),
                                 ZelkTestHangMs);
        // A settled client socket does not mean the listener has accepted it yet. Without this
        // wait, the empty check further down could pass before any link had appeared.
        QTRY_VERIFY_WITH_TIMEOUT(!m_listen->directConnections().isEmpty(), ZelkTestHangMs);
        peak = qMax(peak, m_listen->directConnections().size());
        // Drops the connection at once instead of closing it in an orderly way, so the receiver
        // has to cope with links that vanish.
        for (auto &s : sockets)
            s->abort();
        // Links the listener has not removed yet count against this
        // address's bound: the next wave would find it full and every one
        // of its links refused.
        QTRY_VERIFY_WITH_TIMEOUT(m_listen->directConnections().isEmpty(), ZelkTestHangMs);
    }
    // Above zero proves that links were really seen; the upper limit shows that a wave did not get
    // past the bound.
    QVERIFY(peak > 0 && peak <= ZelkFileTransConstants::MaxPeerLinksPerAddress);
}

void tst_ReceiveConnection::unverifiedLinkIsClosedInTime()
{
    // Shortened so that the silent link runs out within the test; the longer value is put back at
    // the end because the setting outlives this test's listener.
    setConfigIniValue("FileTransfer/PeerVerifyTimeoutMs", 300);
    ZelkScriptedSender silent;
    ZelkScriptedSender verified;
    QVERIFY(connectSender(silent));
    QVERIFY(connectSender(verified));
    QVERIFY(verified.request(ZelkScriptedSender::verify("ME", "E7")));
    // The silent one is closed and removed; the verified one stays.
    QVERIFY(silent.waitClosed());
    QTRY_COMPARE_WITH_TIMEOUT(m_listen->directConnections().size(), 1, 10000);
    QCOMPARE(verified.socket.state(), QAbstractSocket::ConnectedState);
    setConfigIniValue("FileTransfer/PeerVerifyTimeoutMs", 30000);
}

void tst_ReceiveConnection::linksPerAddressAreBounded()
{
    std::vector<std::unique_ptr<ZelkScriptedSender>> senders;
    for (int i = 0; i < ZelkFileTransConstants::MaxPeerLinksPerAddress; ++i) {
        senders.emplace_back(new ZelkScriptedSender);
        QVERIFY(connectSender(*senders.back()));
    }
    // One more from the same address is closed at once; another address
    // is not affected.
    ZelkScriptedSender extra;
    // Uses connectTo() directly: connectSender() would wait for the list to grow, which must not
    // happen here. The connect itself still succeeds, since the system completes it before the
    // listener can turn the link away.
    QVERIFY(extra.connectTo(m_listen->serverPort()));
    QVERIFY(extra.waitClosed());
    QCOMPARE(m_listen->directConnections().size(), ZelkFileTransConstants::MaxPeerLinksPerAddress);
    ZelkScriptedSender other;
    QVERIFY(other.socket.bind(QHostAddress("127.0.0.2"), 0));
    QVERIFY(other.connectTo(m_listen->serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(m_listen->directConnections().size(), ZelkFileTransConstants::MaxPeerLinksPerAddress + 1,
                              10000);
    // Gone senders free their places.
    senders.clear();
    // One link may remain, because the sender on the other address is still connected.
    QTRY_VERIFY_WITH_TIMEOUT(m_listen->directConnections().size() <= 1, 10000);
}

void tst_ReceiveConnection::refusedOfferTakesItsLinkAlong()
{
    // An offer refused on its face (a bookkeeping name) opens no window:
    // nothing would ever close its link, so it goes with the refusal.
    ZelkScriptedSender s;
    QVERIFY(connectSender(s));
    // Verified under the same id that makes the offer, so the refusal can only come from the file
    // name and not from the identity check.
    QVERIFY(s.request(ZelkScriptedSender::verify("ME", "E8")));
    const auto *answer = s.request(ZelkScriptedSender::offer("E8", "eight", {{"settingTrans.cfgE8", "FILE", 1, 10}}));
    QVERIFY(answer);
    QCOMPARE(answer->type, QString("offer"));
    QCOMPARE(answer->result, int(Zelk::p2p_SendFile_Response::REFUSED));
    QTRY_COMPARE_WITH_TIMEOUT(m_listen->directConnections().size(), 0, 10000);
}

// The moc output is included after the class because a Q_OBJECT class defined in a source file
// needs its generated code in the same translation unit.
ZELK_TEST_MAIN(tst_ReceiveConnection)
#include "tst_receiveconnection.moc"
