/*
 * Tests window messages between processes, threads and objects, from finding a window by property
 * to sending, posting and copying data to it. Most tests start a helper process that owns a
 * window, wait for the handle it prints, and then act on that window through
 * PlatformMessageSender. Others create a PlatformMessageReceiver here, where the handler runs in
 * the test's own thread. Windows are found through index entries and reached through socket files,
 * so several tests also check when those files must stay and when they must go.
 */
#include "Platform/core/PlatformPeerCredentials.h"
#include "Platform/windowmessage/PlatformMessageReceiver.h"
#include "Platform/windowmessage/PlatformMessageSender.h"
#include "Platform/windowmessage/PlatformMessageWire.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestProcess.h"

#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Looks for the line in which the helper prints its handle in hexadecimal. Zero means that no such
// line has come yet, so it cannot also serve as a real handle.
PlatformWindowHandle readyHandle(ZelkTestProcess &proc)
{
    for (const QByteArray &line : proc.output().split('\n')) {
        if (line.startsWith("ready "))
            return line.mid(6).trimmed().toULongLong(nullptr, 16);
    }
    return 0;
}

// Starts a helper window with the given properties and returns only once its handle is known.
// Callers can therefore rely on the window being up, and on windows started one after another
// having that order of age.
bool startWindow(ZelkTestProcess &proc, const QStringList &props, PlatformWindowHandle *handle)
{
    if (!proc.start(qEnvironmentVariable("ZELK_WINDOW_HELPER"), QStringList{QStringLiteral("window")} + props,
                    QString(), ZelkTestHangMs))
        return false;
    QDeadlineTimer deadline(ZelkTestHangMs);
    while (!deadline.hasExpired()) {
        proc.process().waitForReadyRead(100);
        proc.waitForFinished(0);
        // The assignment is intended: a handle of zero keeps the loop waiting until the deadline.
        if ((*handle = readyHandle(proc)))
            return true;
    }
    return false;
}

} // namespace

class TestWindowMessages : public QObject
{
    Q_OBJECT

private slots:
    void findByPropertyAcrossProcesses();
    void textPropertiesBesideNumericOnes();
    void sendsGetTheHandlersAnswer_data();
    void sendsGetTheHandlersAnswer();
    void copyDataArrivesWhole_data();
    void copyDataArrivesWhole();
    void busyWindowTimesOut();
    void postIsAcknowledgedBeforeItRuns();
    void localPostRunsFromTheEventLoop();
    void goneWindowIsForgotten();
    void busyWindowIsStillFound();
    void senderOutOfDescriptorsLeavesTheIndexAlone();
    void sameThreadSendIsDirect();
    void otherThreadSendIsServedByOwner();
    void otherUserIsRefused();
    void peerCheckOnSocketPair();

private:
    // One environment serves all tests of the class, so a test that changes its folders has to put
    // them back.
    ZelkTestEnvironment m_env;
};

void TestWindowMessages::findByPropertyAcrossProcesses()
{
    ZelkTestProcess older, newer, other;
    PlatformWindowHandle a = 0, b = 0, c = 0;
    // This window carries two properties, and must be found under either name.
    QVERIFY(startWindow(older, {QStringLiteral("ZELK_MAIN_FRAME"), QStringLiteral("MAIN_FRAME")}, &a));
    QVERIFY(startWindow(newer, {QStringLiteral("ZELK_MAIN_FRAME")}, &b));
    QVERIFY(startWindow(other, {QStringLiteral("SKIN_SYNC_WITH_VEK")}, &c));

    // Newest first; names compare without case; the value is the handle.
    QCOMPARE(PlatformMessageSender::findWindowsByProp(QStringLiteral("ZELK_MAIN_FRAME")),
             (QList<PlatformWindowHandle>{b, a}));
    // A limit of 1 must keep the newest window, not just whichever comes first.
    QCOMPARE(PlatformMessageSender::findWindowsByProp(QStringLiteral("zelk_main_frame"), 1),
             (QList<PlatformWindowHandle>{b}));
    QCOMPARE(PlatformMessageSender::findWindowsByProp(QStringLiteral("MAIN_FRAME")), (QList<PlatformWindowHandle>{a}));
    QCOMPARE(PlatformMessageSender::windowProp(c, QStringLiteral("SKIN_SYNC_WITH_VEK")), c);
    QVERIFY(PlatformMessageSender::findWindowsByProp(QStringLiteral("NOBODY")).isEmpty());
}

// A text property (a display's name) is read back whole, blanks and line
// breaks included, from the window's index entry; the numeric properties
// beside it stay as they were, and a text too long or empty is not kept.
void TestWindowMessages::textPropertiesBesideNumericOnes()
{
    PlatformMessageReceiver w;
    QVERIFY(w.isValid());
    QVERIFY(w.setProp(QStringLiteral("ZELK_MAIN_FRAME"), w.handle()));
    // The second line of the text reads like a numeric property entry. If the line break reached
    // the index unescaped, it could replace the real value of ZELK_MAIN_FRAME, which the checks
    // below would reveal.
    const QString text = QStringLiteral("localhost:10.0 二\nprop 1 ZELK_MAIN_FRAME");
    QVERIFY(w.setTextProp(QStringLiteral("ZELK_MAIN_FRAME_DISPLAY"), text));
    QCOMPARE(PlatformMessageSender::windowTextProp(w.handle(), QStringLiteral("zelk_main_frame_display")), text);
    // Asked for as a number, a text property reads as 0.
    QCOMPARE(PlatformMessageSender::windowProp(w.handle(), QStringLiteral("ZELK_MAIN_FRAME_DISPLAY")), quint64(0));
    QCOMPARE(PlatformMessageSender::windowProp(w.handle(), QStringLiteral("ZELK_MAIN_FRAME")), w.handle());
    QCOMPARE(PlatformMessageSender::findWindowsByProp(QStringLiteral("ZELK_MAIN_FRAME")),
             (QList<PlatformWindowHandle>{w.handle()}));
    // One character over the limit is refused, and the text stored before stays in place.
    QVERIFY(!w.setTextProp(QStringLiteral("ZELK_MAIN_FRAME_DISPLAY"),
                           QString(PlatformMessageReceiver::MaxTextProp + 1, QLatin1Char('x'))));
    QCOMPARE(PlatformMessageSender::windowTextProp(w.handle(), QStringLiteral("ZELK_MAIN_FRAME_DISPLAY")), text);
    // Setting an empty text succeeds and removes the property, unlike a text that is too long.
    QVERIFY(w.setTextProp(QStringLiteral("ZELK_MAIN_FRAME_DISPLAY"), QString()));
    QVERIFY(PlatformMessageSender::windowTextProp(w.handle(), QStringLiteral("ZELK_MAIN_FRAME_DISPLAY")).isEmpty());
    QCOMPARE(PlatformMessageSender::windowProp(w.handle(), QStringLiteral("ZELK_MAIN_FRAME")), w.handle());
}

void TestWindowMessages::sendsGetTheHandlersAnswer_data()
{
    QTest::addColumn<quint32>("message");
    QTest::addColumn<quint64>("wParam");
    QTest::addColumn<qint64>("lParam");
    QTest::addColumn<qint64>("answer");

    QTest::newRow("custom message") << quint32(0x401) << quint64(40) << qint64(2) << qint64(42);
    // 1 + 0x7ffffffffffffffe is the largest qint64, so a parameter or an answer cut to 32 bits on
    // the way would show.
    QTest::newRow("64-bit parameters") << quint32(0x401) << quint64(1) << qint64(0x7ffffffffffffffeLL)
                                       << qint64(0x7fffffffffffffffLL);
    QTest::newRow("negative lParam") << quint32(0x401) << quint64(0) << qint64(-5) << qint64(-5);
    // A message the window does not know is still delivered: the send succeeds and the answer is
    // 0.
    QTest::newRow("unknown message") << quint32(0x499) << quint64(1) << qint64(1) << qint64(0);
}

void TestWindowMessages::sendsGetTheHandlersAnswer()
{
    QFETCH(quint32, message);
    QFETCH(quint64, wParam);
    QFETCH(qint64, lParam);
    QFETCH(qint64, answer);

    ZelkTestProcess proc;
    PlatformWindowHandle w = 0;
    QVERIFY(startWindow(proc, {QStringLiteral("P")}, &w));
    PlatformWindowMessage m;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    // Starts at a value that no row expects, so a send that leaves it unwritten fails the
    // comparison.
    qint64 result = -1;
    QVERIFY(PlatformMessageSender::sendMessageTimeout(w, m, 5000, &result));
    QCOMPARE(result, answer);
}

void TestWindowMessages::copyDataArrivesWhole_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("accepted");
    // The length of 4 takes in the closing NUL, which must arrive as data and not end the text.
    QTest::newRow("text with NUL") << QByteArray("abc", 4) << true;
    QTest::newRow("chinese utf-8") << QStringLiteral("中文消息").toUtf8() << true;
    QTest::newRow("empty") << QByteArray() << true;
    // The limit itself is still accepted; one byte more, in the next row, is not.
    QTest::newRow("largest") << QByteArray(PlatformMessageWire::MaxCopyData, 'x') << true;
    QTest::newRow("too large") << QByteArray(PlatformMessageWire::MaxCopyData + 1, 'x') << false;
}

void TestWindowMessages::copyDataArrivesWhole()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, accepted);

    ZelkTestProcess proc;
    PlatformWindowHandle w = 0;
    QVERIFY(startWindow(proc, {QStringLiteral("P")}, &w));
    qint64 result = -1;
    QCOMPARE(PlatformMessageSender::sendCopyData(w, 5, data, 5000, &result), accepted);
    if (!accepted)
        return;
    // The answer carries the received size back: 4 bytes give 5004. For the largest row this is
    // the only check of what arrived.
    QCOMPARE(result, qint64(5000 + data.size()));
    // Small data is also compared byte by byte, as the hex text the helper prints. The printed
    // line comes by another way than the answer, so it may arrive later and has to be waited for.
    if (data.size() < 64) {
        QTRY_VERIFY_WITH_TIMEOUT(proc.process().bytesAvailable() || proc.output().contains("copydata"), ZelkTestHangMs);
        proc.waitForFinished(0);
        QVERIFY(proc.output().contains("copydata 5 " + data.toHex() + "\n"));
    }
}

void TestWindowMessages::busyWindowTimesOut()
{
    ZelkTestProcess proc;
    PlatformWindowHandle w = 0;
    QVERIFY(startWindow(proc, {QStringLiteral("P")}, &w));
    PlatformWindowMessage busy;
    busy.message = 0x402;
    busy.wParam = 1500;
    qint64 result = -1;
    // The handler is busy for 1500 ms and the sender waits only 100, so the send fails and result
    // is set to 0, not left at -1.
    QVERIFY(!PlatformMessageSender::sendMessageTimeout(w, busy, 100, &result));
    QCOMPARE(result, qint64(0));
    // Once it is free again it answers.
    busy.wParam = 0;
    // The limit has to cover what is left of the first handler run, about 1.4 s, as this message
    // waits behind it.
    QVERIFY(PlatformMessageSender::sendMessageTimeout(w, busy, 10000, &result));
    QCOMPARE(result, qint64(7));
}

void TestWindowMessages::postIsAcknowledgedBeforeItRuns()
{
    ZelkTestProcess proc;
    PlatformWindowHandle w = 0;
    QVERIFY(startWindow(proc, {QStringLiteral("POSTED")}, &w));
    // The handler takes 1.5 s; the post only waits for the receipt.
    PlatformWindowMessage slow;
    slow.message = 0x402;
    slow.wParam = 1500;
    // The limit of 1000 ms is shorter than the handler's 1500, so success proves that the post did
    // not wait for the handler.
    QVERIFY(PlatformMessageSender::postMessage(w, slow, 1000));
    // The window runs it after the receipt: a send behind it waits for it.
    PlatformWindowMessage quick;
    quick.message = 0x401;
    quick.wParam = 2;
    quick.lParam = 3;
    qint64 result = 0;
    // The answer is 2 + 3 = 5, and the limit leaves room for the slow message to finish first.
    QVERIFY(PlatformMessageSender::sendMessageTimeout(w, quick, 10000, &result));
    QCOMPARE(result, qint64(5));
    // A gone window acknowledges nothing.
    proc.kill();
    QVERIFY(!PlatformMessageSender::postMessage(w, quick, 500));
}

void TestWindowMessages::localPostRunsFromTheEventLoop()
{
    PlatformMessageReceiver w;
    QVERIFY(w.isValid());
    QList<quint64> seen;
    w.setHandler([&](const PlatformWindowMessage &m) -> qint64 {
        seen << m.wParam;
        return 0;
    });
    PlatformWindowMessage m;
    m.wParam = 1;
    QVERIFY(PlatformMessageSender::postMessage(w.handle(), m));
    // The same object is changed and posted again. The expected list {1, 2} shows that the first
    // post kept its own values and that both ways of posting share one order.
    m.wParam = 2;
    w.post(m);
    // Nothing may run inside the post calls themselves; the handler is first reached when the wait
    // below turns the event loop.
    QVERIFY(seen.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(seen, (QList<quint64>{1, 2}), ZelkTestHangMs);
}

void TestWindowMessages::goneWindowIsForgotten()
{
    ZelkTestProcess proc;
    PlatformWindowHandle w = 0;
    QVERIFY(startWindow(proc, {QStringLiteral("GONE_PROP")}, &w));
    proc.kill();
    qint64 result = -1;
    QVERIFY(!PlatformMessageSender::sendMessageTimeout(w, PlatformWindowMessage(), 1000, &result));
    QVERIFY(PlatformMessageSender::findWindowsByProp(QStringLiteral("GONE_PROP")).isEmpty());
    // Once a send and a search have met the dead window, both its index entry and its socket file
    // must be gone, or later senders would keep running into them.
    QVERIFY(!QFile::exists(PlatformMessageWire::indexEntryPath(w)));
    QVERIFY(!QFile::exists(PlatformMessageWire::socketPath(w)));
}

void TestWindowMessages::busyWindowIsStillFound()
{
    // An owner that takes no connections for a while (a loaded machine)
    // fills its backlog: its window is still there, and stays findable.
    ZelkTestProcess proc;
    PlatformWindowHandle w = 0;
    QVERIFY(startWindow(proc, {QStringLiteral("BUSY_PROP")}, &w));
    const pid_t owner = pid_t(proc.process().processId());
    // A stopped process takes no connections, but its listening socket stays open and the kernel
    // goes on queueing for it until the backlog is full.
    QCOMPARE(::kill(owner, SIGSTOP), 0);
    // Resumes the owner on every way out, since a failed check returns from the middle of the
    // test.
    const auto resumed = qScopeGuard([owner] { ::kill(owner, SIGCONT); });
    const QByteArray path = QFile::encodeName(PlatformMessageWire::socketPath(w));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The path must be shorter than the field, so that the zeroed structure still ends it with a
    // NUL.
    QVERIFY(size_t(path.size()) < sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // Connections are held open until the test ends; closing them early could make room in the
    // backlog again.
    std::vector<int> waiting;
    const auto closed = qScopeGuard([&waiting] {
        for (int fd : waiting)
            ::close(fd);
    });
    for (;;) {
        // Without SOCK_NONBLOCK, connect() would block on the full backlog and the test would
        // hang. With it the call fails with EAGAIN, which is how the loop learns that the backlog
        // is full.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            // Saved before close(), which may change errno.
            const int err = errno;
            ::close(fd);
            QCOMPARE(err, EAGAIN);
            break;
        }
        waiting.push_back(fd);
        // Keeps the loop from running without end if the backlog never fills.
        QVERIFY(waiting.size() < 100000);
    }
    // The search now meets the same full backlog, and must read it as busy, not as gone.
    QCOMPARE(PlatformMessageSender::findWindowsByProp(QStringLiteral("BUSY_PROP")), QList<PlatformWindowHandle>{w});
    QVERIFY(QFile::exists(PlatformMessageWire::socketPath(w)));
}

// A sender that cannot make a socket (no descriptor left) learns nothing of
// a window: it must not take it for gone and delete its entry, or every
// later sender gets "no window" while the window runs.
void TestWindowMessages::senderOutOfDescriptorsLeavesTheIndexAlone()
{
    ZelkTestProcess owner;
    PlatformWindowHandle w = 0;
    QVERIFY(startWindow(owner, {QStringLiteral("STARVED_PROP")}, &w));
    ZelkTestProcess starved;
    // The search runs in a process of its own, so the lack of sockets does not touch this one.
    QVERIFY(starved.start(qEnvironmentVariable("ZELK_WINDOW_HELPER"),
                          {QStringLiteral("starvedfind"), QStringLiteral("STARVED_PROP")}));
    QVERIFY(starved.waitForFinished(ZelkTestHangMs));
    if (starved.output().trimmed() == "unsupported")
        QSKIP("no seccomp filter here to fail a process's sockets");
    // Not known to be gone: as found as its entry says.
    QCOMPARE(starved.output().trimmed(), "found " + QByteArray::number(w, 16));
    QVERIFY(QFile::exists(PlatformMessageWire::indexEntryPath(w)));
    QVERIFY(QFile::exists(PlatformMessageWire::socketPath(w)));
    // This process can make sockets, so here the window is found in the normal way, and the send
    // below shows that it still answers: 20 + 22 = 42.
    QCOMPARE(PlatformMessageSender::findWindowsByProp(QStringLiteral("STARVED_PROP")), QList<PlatformWindowHandle>{w});
    PlatformWindowMessage m;
    m.message = 0x401;
    m.wParam = 20;
    m.lParam = 22;
    qint64 result = 0;
    QVERIFY(PlatformMessageSender::sendMessageTimeout(w, m, ZelkTestHangMs, &result));
    QCOMPARE(result, qint64(42));
}

void TestWindowMessages::sameThreadSendIsDirect()
{
    PlatformMessageReceiver w;
    QVERIFY(w.isValid());
    int depth = 0;
    w.setHandler([&](const PlatformWindowMessage &m) -> qint64 {
        ++depth;
        // A send to itself from inside the handler re-enters it at once.
        if (m.wParam > 0) {
            PlatformWindowMessage inner = m;
            inner.wParam = m.wParam - 1;
            qint64 r = 0;
            // Were this send queued and not called directly, the thread would wait for itself
            // until the 100 ms ran out, and the handler would return -1.
            if (!PlatformMessageSender::sendMessageTimeout(w.handle(), inner, 100, &r))
                return -1;
            return r + 1;
        }
        return 100;
    });
    PlatformWindowMessage m;
    m.wParam = 3;
    qint64 result = 0;
    QVERIFY(PlatformMessageSender::sendMessageTimeout(w.handle(), m, 100, &result));
    // wParam runs 3, 2, 1, 0. The innermost call returns 100 and each of the three around it adds
    // 1, which makes 103 in four calls.
    QCOMPARE(result, qint64(103));
    QCOMPARE(depth, 4);
}

void TestWindowMessages::otherThreadSendIsServedByOwner()
{
    PlatformMessageReceiver w;
    QVERIFY(w.isValid());
    QVERIFY(w.setProp(QStringLiteral("LOCAL_PROP"), w.handle()));
    // Set by the handler, to show that it ran in the thread owning the receiver and not in the
    // sender's.
    Qt::HANDLE servedIn = nullptr;
    w.setHandler([&](const PlatformWindowMessage &m) -> qint64 {
        servedIn = QThread::currentThreadId();
        return qint64(m.copyData.size());
    });
    // The sender thread writes these two without a lock, so they are read only after it has
    // finished.
    bool sent = false;
    qint64 result = 0;
    std::unique_ptr<QThread> sender(QThread::create([&] {
        const auto found = PlatformMessageSender::findWindowsByProp(QStringLiteral("LOCAL_PROP"));
        sent = found.size() == 1
               && PlatformMessageSender::sendCopyData(found.first(), 1, QByteArray(10, 'a'), 5000, &result);
    }));
    sender->start();
    // This wait keeps the event loop turning, which the receiver needs to serve the send. A plain
    // QThread::wait() would block the owner while the sender waits for its answer.
    QTRY_VERIFY_WITH_TIMEOUT(sender->isFinished(), ZelkTestHangMs);
    QVERIFY(sent);
    QCOMPARE(result, qint64(10));
    QCOMPARE(servedIn, QThread::currentThreadId());
}

void TestWindowMessages::otherUserIsRefused()
{
    if (::geteuid() != 0)
        QSKIP("needs root to run a process as another user; the check itself is tested on a socket pair");
    ZelkTestProcess owner;
    PlatformWindowHandle w = 0;
    QVERIFY(startWindow(owner, {QStringLiteral("P")}, &w));
    const QString socket = PlatformMessageWire::socketPath(w);
    const QByteArray runtime = QFile::encodeName(m_env.runtimeDir());
    // Open the folder and the socket file, so that only the peer check stands.
    QCOMPARE(::chmod(runtime.constData(), 0711), 0);
    QCOMPARE(::chmod(QFile::encodeName(socket).constData(), 0777), 0);
    QCOMPARE(::chmod(QFile::encodeName(m_env.root()).constData(), 0711), 0);
    // Has the helper send straight to the socket file under the given user id and returns what it
    // printed. Changing to another user is what needs root.
    auto rawsend = [&](const QString &uid) {
        ZelkTestProcess p;
        p.start(qEnvironmentVariable("ZELK_WINDOW_HELPER"),
                {QStringLiteral("rawsend"), uid, socket, QString::number(w, 16)});
        p.waitForFinished(10000);
        return p.output().trimmed();
    };
    // Both runs come before any comparison, because a failed QCOMPARE returns at once and would
    // leave the shared folders open to other users.
    const QByteArray stranger = rawsend(QStringLiteral("65534"));
    const QByteArray self = rawsend(QString::number(::geteuid()));
    ::chmod(runtime.constData(), 0700);
    ::chmod(QFile::encodeName(m_env.root()).constData(), 0700);
    QCOMPARE(stranger, QByteArray("refused"));
    // The same steps under the owner's id must get an answer, which shows that the refusal was due
    // to the user and not to a broken path or message.
    QCOMPARE(self, QByteArray("answer 5"));
}

void TestWindowMessages::peerCheckOnSocketPair()
{
    int fds[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // Any value that is unlikely to be the real id will do, so that the comparison shows the call
    // has filled it in.
    unsigned uid = 12345;
    QVERIFY(PlatformPeerCredentials::peerUid(fds[0], &uid));
    QCOMPARE(uid, unsigned(::geteuid()));
    // The other end of the pair is checked too: both belong to this process, so each must see the
    // same user.
    QVERIFY(PlatformPeerCredentials::isSameUserPeer(fds[1]));
    ::close(fds[0]);
    ::close(fds[1]);
    // A descriptor whose peer cannot be read has to count as a stranger, not as the same user.
    QVERIFY(!PlatformPeerCredentials::isSameUserPeer(-1));
}

ZELK_TEST_MAIN(TestWindowMessages)
#include "tst_windowmessages.moc"
