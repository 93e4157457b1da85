/*
 * Tests the named pipes that are built on local sockets, from the mapping of names to socket
 * paths, through the bytes of a frame, to listener and sender working together. A frame is a
 * little-endian number, a little-endian length and UTF-8 text with a closing NUL. Damaged input is
 * written with a bare socket, because the regular sender produces whole frames. Such tests finish
 * with a proper message, which shows both that the listener still serves and that nothing unwanted
 * came before it. They use one pipe name, so each has to release it before the next begins.
 */
#include "Platform/PlatformPipeNames.h"
#include "Common/pipe/VekNamedPipe.h"
#include "Common/pipe/VekNamedPipeListener.h"
#include "Common/pipe/VekNamedPipeSender.h"
#include "ZelkTestEnvironment.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kPipe = QStringLiteral("//./Pipe/VekListener/{6f1c2d1e-0b7a-4c55-9a43-2f0d5b8e9c11}");

// Builds a number as it stands in a frame, independently of the code under test. 305 is 0x131 and
// gives the bytes 31 01 00 00; -7 would give f9 ff ff ff, as the cast to unsigned keeps its bit
// pattern.
QByteArray le32(int v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((quint32(v) >> (8 * i)) & 0xff);
    return b;
}

// A client that writes raw bytes and closes.
bool writeRaw(const QString &pipe, const QByteArray &bytes)
{
    QLocalSocket socket;
    socket.connectToServer(PlatformPipeNames::socketPath(pipe));
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(bytes);
    // Ends when everything is written or when the other side stops taking data. The result still
    // is true then, as it reports the connection and not the delivery; a listener may well hang up
    // on a bad frame.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(1000)) {
    }
    socket.disconnectFromServer();
    return true;
}

} // namespace

class TestNamedPipe : public QObject
{
    Q_OBJECT

private slots:
    void pipeNames_data();
    void pipeNames();
    void frameLayout_data();
    void frameLayout();
    void framesReachTheListener_data();
    void framesReachTheListener();
    void noListenerGivesFalse();
    void clientClosingWithoutWriting();
    void oversizedFrameDropsOnlyThatClient();
    void cutShortFrameIsNoMessage_data();
    void cutShortFrameIsNoMessage();
    void secondServerOfOneNameRefused();
    void idleListenerEndsPromptly();
    void otherUserFramesRefused();

private:
    // Lives as long as the test object, so the socket paths of all tests lie in its runtime
    // folder.
    ZelkTestEnvironment m_env;
};

void TestNamedPipe::pipeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("main pipe") << "//./Pipe/Vek" << true;
    QTest::newRow("listener pipe") << kPipe << true;
    QTest::newRow("lower-case prefix") << "//./pipe/Vek" << true;
    QTest::newRow("no prefix") << "Vek" << false;
    QTest::newRow("backslash prefix") << "\\\\.\\pipe\\Vek" << false;
    QTest::newRow("empty name") << "//./Pipe/" << false;
    QTest::newRow("dot dot") << "//./Pipe/../x" << false;
    QTest::newRow("dot part") << "//./Pipe/a/./b" << false;
    QTest::newRow("empty part") << "//./Pipe/a//b" << false;
    QTest::newRow("trailing slash") << "//./Pipe/a/" << false;
    QTest::newRow("backslash inside") << "//./Pipe/a\\b" << false;
    QTest::newRow("space") << "//./Pipe/a b" << false;
    QTest::newRow("newline") << "//./Pipe/a\nb" << false;
    // This row and the next stand on both sides of the limit, which counts the part after the
    // prefix.
    QTest::newRow("longest") << "//./Pipe/" + QString(PlatformPipeNames::MaxNameLength, 'a') << true;
    QTest::newRow("too long") << "//./Pipe/" + QString(PlatformPipeNames::MaxNameLength + 1, 'a') << false;
}

void TestNamedPipe::pipeNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(PlatformPipeNames::isValidPipeName(name), valid);
    const QString path = PlatformPipeNames::socketPath(name);
    // An invalid name yields an empty path, so a caller that skips the validity check still gets
    // no usable socket.
    QCOMPARE(path.isEmpty(), !valid);
    if (valid) {
        QVERIFY(path.startsWith(m_env.runtimeDir() + QLatin1Char('/')));
        // Exactly one more slash than the folder has: the slashes inside a pipe name, as in kPipe,
        // must not turn into subfolders.
        QCOMPARE(path.count(QLatin1Char('/')), m_env.runtimeDir().count(QLatin1Char('/')) + 1);
        // Names compare without case, as pipe names do.
        QCOMPARE(PlatformPipeNames::socketPath(name.toUpper().replace("//./PIPE/", "//./Pipe/")), path);
    }
}

void TestNamedPipe::frameLayout_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes"); // text bytes as written, NUL included
    // Four characters of three bytes each make 12, and the literal's own terminator is the 13th.
    QTest::newRow("chinese") << QStringLiteral("文件传输") << QByteArray("\xe6\x96\x87\xe4\xbb\xb6\xe4\xbc\xa0\xe8\xbe\x93", 13);
    // Empty text is not zero bytes long: the NUL remains, so the length field says 1 and the whole
    // frame has 9 bytes.
    QTest::newRow("empty") << QString() << QByteArray(1, '\0');
    QTest::newRow("ascii") << QStringLiteral("abc") << QByteArray("abc", 4);
}

void TestNamedPipe::frameLayout()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    // A plain server sees exactly what a client writes.
    QLocalServer server;
    QVERIFY(server.listen(PlatformPipeNames::socketPath(kPipe)));
    VekNamedPipe client;
    // Connecting works before the server has accepted, since the system queues the connection and
    // its data. Client and server can therefore run one after the other in a single thread.
    QVERIFY(client.open(kPipe));
    QVERIFY(client.writeInt(305));
    QVERIFY(client.writeString(text));
    client.close();

    QVERIFY(server.waitForNewConnection(ZelkTestHangMs));
    QLocalSocket *peer = server.nextPendingConnection();
    QByteArray got;
    // Reads until the client's close is noticed. Bytes that came in together with the close are
    // fetched by the readAll after the loop.
    while (peer->state() == QLocalSocket::ConnectedState && peer->waitForReadyRead(1000))
        got += peer->readAll();
    got += peer->readAll();
    // Little-endian number, then the length counting the bytes and the NUL.
    QCOMPARE(got, le32(305) + le32(bytes.size()) + bytes);
}

void TestNamedPipe::framesReachTheListener_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("received");
    QTest::newRow("chinese") << 123 << QStringLiteral("你好，世界") << QStringLiteral("你好，世界");
    QTest::newRow("empty") << 0 << QString() << QString();
    QTest::newRow("negative number") << -7 << QStringLiteral("x") << QStringLiteral("x");
    // The QString really holds five characters with the NUL in the middle; the receiver stops
    // there and "cd" is lost.
    QTest::newRow("cut at NUL") << 1 << QString::fromUtf8("ab\0cd", 5) << QStringLiteral("ab");
    // The character takes three bytes in UTF-8, so the text has 900000 bytes plus the NUL. It has
    // to stay within MaxFrameLength and arrive whole although it is too long for one small read.
    QTest::newRow("long") << 2 << QString(300000, QChar(0x4e2d)) << QString(300000, QChar(0x4e2d));
}

void TestNamedPipe::framesReachTheListener()
{
    QFETCH(int, number);
    QFETCH(QString, text);
    QFETCH(QString, received);

    VekNamedPipeListener listener;
    QSignalSpy spy(&listener, &VekNamedPipeListener::signalRecieveMsg);
    QVERIFY(listener.startListen(kPipe));
    VekNamedPipeSender sender;
    sender.setPipeName(kPipe);
    QVERIFY(sender.sendMessage(number, text));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, ZelkTestHangMs);
    QCOMPARE(spy.at(0).at(0).toInt(), number);
    QCOMPARE(spy.at(0).at(1).toString(), received);
    // No stray frame follows the client's close.
    QVERIFY(sender.sendMessage(number + 1, QStringLiteral("next")));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, ZelkTestHangMs);
    QCOMPARE(spy.at(1).at(0).toInt(), number + 1);
}

void TestNamedPipe::noListenerGivesFalse()
{
    VekNamedPipeSender sender;
    QVERIFY(!sender.sendMessage(1, QStringLiteral("x"))); // no name
    sender.setPipeName(kPipe);
    QVERIFY(!sender.sendMessage(1, QStringLiteral("x")));
    // A name that maps to no socket path fails in the same way as a pipe without a listener.
    sender.setPipeName(QStringLiteral("//./Pipe/../escape"));
    QVERIFY(!sender.sendMessage(1, QStringLiteral("x")));
}

void TestNamedPipe::clientClosingWithoutWriting()
{
    VekNamedPipeListener listener;
    QSignalSpy spy(&listener, &VekNamedPipeListener::signalRecieveMsg);
    QVERIFY(listener.startListen(kPipe));
    // Connects and closes without a byte. Unlike a frame that is cut short, this is reported, as
    // InvalidValue with empty text.
    QVERIFY(writeRaw(kPipe, QByteArray()));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, ZelkTestHangMs);
    QCOMPARE(spy.at(0).at(0).toInt(), VekNamedPipe::InvalidValue);
    QCOMPARE(spy.at(0).at(1).toString(), QString());
    // Exactly one such frame, and the listener goes on serving.
    VekNamedPipeSender sender;
    sender.setPipeName(kPipe);
    QVERIFY(sender.sendMessage(5, QStringLiteral("after")));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, ZelkTestHangMs);
    QCOMPARE(spy.at(1).at(1).toString(), QStringLiteral("after"));
}

void TestNamedPipe::oversizedFrameDropsOnlyThatClient()
{
    VekNamedPipeListener listener;
    QSignalSpy spy(&listener, &VekNamedPipeListener::signalRecieveMsg);
    QVERIFY(listener.startListen(kPipe));
    // One byte over the limit, with the NUL in its place, so that the length is the sole reason to
    // refuse the frame.
    QByteArray huge(VekNamedPipe::MaxFrameLength + 1, 'x');
    huge[huge.size() - 1] = '\0';
    QVERIFY(writeRaw(kPipe, le32(9) + le32(huge.size()) + huge));
    // A frame that ends before its length is refused as well.
    QVERIFY(writeRaw(kPipe, le32(10) + le32(100) + QByteArray(10, 'y')));
    VekNamedPipeSender sender;
    sender.setPipeName(kPipe);
    QVERIFY(sender.sendMessage(11, QStringLiteral("still serving")));
    // A count of one whose number is 11 means that neither 9 nor 10 was reported, though both
    // clients came earlier.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, ZelkTestHangMs);
    QCOMPARE(spy.at(0).at(0).toInt(), 11);
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("still serving"));
}

void TestNamedPipe::cutShortFrameIsNoMessage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("firstText"); // the one whole frame, if any
    // Two of the four bytes of a number.
    QTest::newRow("part of a number") << QByteArray("\x05\x00", 2) << QString();
    // The number is complete, but just two of the four length bytes follow.
    QTest::newRow("number without length") << le32(7) + "ab" << QString();
    // The length 2 covers "a" and its NUL, which makes a whole frame. The "xy" behind it is the
    // start of a second one that never gets finished.
    QTest::newRow("frame, then part of one") << le32(5) + le32(2) + QByteArray("a\0xy", 4) << QStringLiteral("a");
}

void TestNamedPipe::cutShortFrameIsNoMessage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, firstText);

    VekNamedPipeListener listener;
    QSignalSpy spy(&listener, &VekNamedPipeListener::signalRecieveMsg);
    QVERIFY(listener.startListen(kPipe));
    QVERIFY(writeRaw(kPipe, bytes));
    // The bytes left behind are no frame, neither once nor over and over,
    // and the next client is served.
    VekNamedPipeSender sender;
    sender.setPipeName(kPipe);
    QVERIFY(sender.sendMessage(11, QStringLiteral("next client")));
    // Waits for the last text and not for a count, because the number of frames is what is being
    // tested. Surplus ones then show up in the comparison below.
    QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty() && spy.last().at(1).toString() == QLatin1String("next client"),
                             ZelkTestHangMs);
    QStringList texts;
    for (const QList<QVariant> &frame : spy)
        texts << frame.at(1).toString();
    const QStringList expected = firstText.isEmpty() ? QStringList{"next client"} : QStringList{firstText, "next client"};
    QCOMPARE(texts, expected);
}

void TestNamedPipe::secondServerOfOneNameRefused()
{
    auto first = std::make_unique<VekNamedPipe>();
    QVERIFY(first->create(kPipe));
    VekNamedPipe second;
    QVERIFY(!second.create(kPipe));
    // The object whose create failed can be used again as soon as the name is free.
    first.reset();
    QVERIFY(second.create(kPipe));
}

void TestNamedPipe::idleListenerEndsPromptly()
{
    // Destruction of a listener blocked waiting for a client must not hang:
    // the accept wait is short and sees the stop flag.
    for (int i = 0; i < 5; ++i) {
        VekNamedPipeListener listener;
        QVERIFY(listener.startListen(kPipe));
        // Gives the listener time to reach its wait for a client, so that the destructor meets it
        // there and not while it is starting.
        QThread::msleep(20);
    }
    // And the name is free again afterwards.
    VekNamedPipe pipe;
    // Creating succeeds only if the last listener has released the name, as a second server of one
    // name is refused.
    QVERIFY(pipe.create(kPipe));
}

void TestNamedPipe::otherUserFramesRefused()
{
    if (::geteuid() != 0)
        QSKIP("needs root to write as another user; the peer check is tested with the window messages");
    VekNamedPipeListener listener;
    QSignalSpy spy(&listener, &VekNamedPipeListener::signalRecieveMsg);
    QVERIFY(listener.startListen(kPipe));
    // The paths and the frame are prepared before the fork, since the child may not allocate
    // memory.
    const QByteArray path = QFile::encodeName(PlatformPipeNames::socketPath(kPipe));
    const QByteArray runtime = QFile::encodeName(m_env.runtimeDir());
    const QByteArray root = QFile::encodeName(m_env.root());
    // Open the folders and the socket, so that only the peer check stands.
    QCOMPARE(::chmod(root.constData(), 0711), 0);
    QCOMPARE(::chmod(runtime.constData(), 0711), 0);
    QCOMPARE(::chmod(path.constData(), 0777), 0);
    // A well-formed frame of "bad" and its NUL, so that its content gives no reason to refuse it.
    const QByteArray frame = le32(77) + le32(4) + QByteArray("bad", 4);
    const pid_t child = ::fork();
    // The group is changed before the user, because without root rights the process could no
    // longer change it. The exit codes tell the parent how far the child came: 2 for the change of
    // user, 3 for connecting, 4 for sending.
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0)
            ::_exit(3);
        // If the listener has already hung up, MSG_NOSIGNAL makes send fail instead of raising
        // SIGPIPE. The child then exits with 4, and the parent does not see a death by signal.
        const bool sent = ::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL) == frame.size();
        ::close(fd);
        ::_exit(sent ? 0 : 4);
    }
    // The folder modes are set back before anything is checked, since a failing QVERIFY leaves the
    // function at once.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(runtime.constData(), 0700);
    ::chmod(root.constData(), 0700);
    // The stranger reached the socket; its frame must not come through.
    QVERIFY(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 4));
    VekNamedPipeSender sender;
    sender.setPipeName(kPipe);
    QVERIFY(sender.sendMessage(78, QStringLiteral("own user")));
    // One frame, and its number is 78: the 77 of the other user was dropped without any report,
    // while the listener went on serving its own user.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, ZelkTestHangMs);
    QCOMPARE(spy.at(0).at(0).toInt(), 78);
}

ZELK_TEST_MAIN(TestNamedPipe)
#include "tst_namedpipe.moc"
