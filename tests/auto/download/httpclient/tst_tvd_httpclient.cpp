/*
 * Runs the HTTP client and its socket against a scripted peer on the loopback address and checks
 * both the bytes that go out and the results that come back. A script is queued before the peer
 * starts, and the URL is built afterwards because it needs the peer's port. The client then goes
 * through setUrl, connect, one request and readResponseHeader, with readBody following where the
 * body matters. Timeouts are set outside the client objects and outlive them, so they are put back
 * after a test changes them. An unusable or missing reply is expected to show up as status 406.
 */
#include "Download/CHttp.h"
#include "Download/CTcpSocket.h"
#include "ScriptedPeer.h"
#include "TvdTestServers.h"
#include "ZelkTestEnvironment.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <thread>

using namespace tvd;

namespace {

// Expected from head() and probeGet(). It says rv:19.0 where GetLines says rv:17.0, so mixing up
// the two kinds of request fails the comparison.
const QByteArray ProbeAgent = "User-Agent: Mozilla/5.0 (Windows NT 5.1; rv:19.0) Gecko/20100101 Firefox/19.0\r\n";
// Expected right after the Host line from Get() and Post(). The order matters, because the request
// is compared byte for byte.
const QByteArray GetLines = "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
                            "Accept-Language: zh-cn,zh;q=0.8,en-us;q=0.5,en;q=0.3\r\n"
                            "User-Agent: Mozilla/5.0 (Windows NT 5.1; rv:17.0) Gecko/20100101 Firefox/17.0\r\n"
                            "Accept-Encoding: identity\r\n";

// The length of 2 matches "ok", but requestTexts only looks at the status and never reads this
// body.
const QByteArray OkReply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in order, feeding a test
// from the slot of the same name with _data. As the class lives in a .cpp file, its moc output has
// to be included at the end of that file.
class TestTvdHttpClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this after a failed test too, so a test that leaves early through QVERIFY
    // cannot pass its own timeout on to the next one.
    void cleanup() { TvdTest::useShortTimeouts(); }
    void requestTexts_data();
    void requestTexts();
    void postTooLongIsNotSent();
    void replyHeader_data();
    void replyHeader();
    void receiveTimeout();
    void cancelBreaksBlockedReceive();
    void sendToClosedPeerRaisesNoSignal();
    void socketRefusals();
    void connectRefused();
};

void TestTvdHttpClient::initTestCase()
{
    TvdTest::useShortTimeouts();
}

void TestTvdHttpClient::requestTexts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QByteArray>("lines"); // after the Host line; %T stands for the request line

    // This row and the next expect Connection: close, while Get() and Post() keep the connection
    // alive.
    QTest::newRow("head") << "HEAD" << qint64(0) << qint64(0) << "" << ""
                          << (ProbeAgent + "Accept: */*\r\nAccept-Language: */*\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n");
    QTest::newRow("probe get") << "PROBE" << qint64(0) << qint64(0) << "" << ""
                               << (ProbeAgent + "Accept: */*\r\nAccept-Language: */*\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n");
    // The pair (0,0) means the whole file, so no Range line may appear.
    QTest::newRow("whole (0,0)") << "GET" << qint64(0) << qint64(0) << "" << "" << (GetLines + "Connection: keep-alive\r\n\r\n");
    // Both ends are inclusive: 100-199 asks for 100 bytes.
    QTest::newRow("range 100-199") << "GET" << qint64(100) << qint64(199) << "" << ""
                                   << (GetLines + "Range: bytes=100-199\r\nConnection: keep-alive\r\n\r\n");
    // An end of -1 leaves the range open, so nothing follows the dash.
    QTest::newRow("open range") << "GET" << qint64(100) << qint64(-1) << "" << ""
                                << (GetLines + "Range: bytes=100-\r\nConnection: keep-alive\r\n\r\n");
    // Both offsets need more than 32 bits; cut to 32 bits, 5000000000 would go out as 705032704.
    QTest::newRow("range beyond 4 GiB") << "GET" << qint64(5000000000LL) << qint64(5000000999LL) << "" << ""
                                        << (GetLines + "Range: bytes=5000000000-5000000999\r\nConnection: keep-alive\r\n\r\n");
    QTest::newRow("range with If-Range") << "GETIF" << qint64(100) << qint64(199) << "" << ""
                                         << (GetLines + "Range: bytes=100-199\r\nIf-Range: \"v1\"\r\nConnection: keep-alive\r\n\r\n");
    // The tag is passed here as well, but without a range the If-Range line has to stay away.
    QTest::newRow("If-Range only with a range") << "GETIF" << qint64(0) << qint64(0) << "" << "" << (GetLines + "Connection: keep-alive\r\n\r\n");
    QTest::newRow("one byte") << "GET" << qint64(100) << qint64(100) << "" << ""
                              << (GetLines + "Range: bytes=100-100\r\nConnection: keep-alive\r\n\r\n");
    // An impossible range is no error: the request still goes out and asks for the whole file, as
    // it does for a negative start.
    QTest::newRow("end before start") << "GET" << qint64(10) << qint64(2) << "" << "" << (GetLines + "Connection: keep-alive\r\n\r\n");
    QTest::newRow("negative start") << "GET" << qint64(-1) << qint64(5) << "" << "" << (GetLines + "Connection: keep-alive\r\n\r\n");
    // Without a body neither Content-Length nor Content-Type is sent.
    QTest::newRow("post empty") << "POST" << qint64(0) << qint64(0) << "" << "" << (GetLines + "Connection: keep-alive\r\n\r\n");
    // The body has 8 characters, one byte each, and the empty type column makes Post() use
    // text/xml.
    QTest::newRow("post body") << "POST" << qint64(0) << qint64(0) << "<a>1</a>" << ""
                               << (GetLines + "Content-Length: 8\r\nContent-Type: text/xml; charset=utf-8\r\nConnection: keep-alive\r\n\r\n<a>1</a>");
    QTest::newRow("post type") << "POST" << qint64(0) << qint64(0) << "x=1" << "application/x-www-form-urlencoded"
                               << (GetLines + "Content-Length: 3\r\nContent-Type: application/x-www-form-urlencoded\r\nConnection: keep-alive\r\n\r\nx=1");
    // The body goes out in the local code page: two characters, four bytes.
    QTest::newRow("post gbk") << "POST" << qint64(0) << qint64(0) << QString::fromUtf8("下载") << ""
                              << (GetLines + "Content-Length: 4\r\nContent-Type: text/xml; charset=utf-8\r\nConnection: keep-alive\r\n\r\n\xCF\xC2\xD4\xD8");
}

void TestTvdHttpClient::requestTexts()
{
    QFETCH(QString, kind);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(QString, body);
    QFETCH(QString, contentType);
    QFETCH(QByteArray, lines);

    ScriptedPeer peer;
    peer.readUntil("\r\n\r\n");
    // Counts what follows the blank line: 8 for "post body", 0 for a GET. The peer's first step
    // ends at the blank line, so a body needs a read step of its own before the reply is sent.
    const int bodyBytes = lines.size() - (lines.indexOf("\r\n\r\n") + 4);
    if (bodyBytes > 0)
        peer.readBytes(bodyBytes);
    peer.send(OkReply);
    QVERIFY(peer.start());

    CHttp http;
    // arg() replaces only the lowest-numbered marker, here %1, so the "%20" in the query survives
    // and must reach the peer unchanged.
    QVERIFY(http.setUrl(QStringLiteral("http://127.0.0.1:%1/dir/f.zip?a=1&b=%202").arg(peer.port()).toStdWString()));
    QVERIFY(http.connect());
    bool sent = false;
    // HEAD, GET and POST double as the method name; PROBE and GETIF are only labels and are
    // replaced by GET below.
    QByteArray method = kind.toLatin1();
    if (kind == "HEAD")
        sent = http.head();
    else if (kind == "PROBE")
        sent = http.probeGet(), method = "GET";
    else if (kind == "GET")
        sent = http.Get(start, end);
    else if (kind == "GETIF")
        sent = http.Get(start, end, "\"v1\""), method = "GET";
    else
        sent = http.Post(body.toStdWString(), contentType.toStdWString());
    QVERIFY(sent);
    QCOMPARE(http.readResponseHeader(), 200);
    const QByteArray expected = method + " /dir/f.zip?a=1&b=%202 HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(peer.port())
        + "\r\n" + lines;
    QCOMPARE(peer.received(), expected);
}

void TestTvdHttpClient::postTooLongIsNotSent()
{
    ScriptedPeer peer;
    peer.readToEnd();
    QVERIFY(peer.start());
    {
        // The inner block destroys the client, which closes the connection and lets the peer's
        // readToEnd() finish before its bytes are examined.
        CHttp http;
        QVERIFY(http.setUrl(QStringLiteral("http://127.0.0.1:%1/p").arg(peer.port()).toStdWString()));
        QVERIFY(http.connect());
        QVERIFY(!http.Post(std::wstring(9000, L'x'), std::wstring()));
    }
    // Nothing at all may have gone out, not even the header lines of the refused request.
    QCOMPARE(peer.received(), QByteArray());
}

void TestTvdHttpClient::replyHeader_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // The body arrives together with the header, so readBody() has to hand out bytes that were
    // already received.
    QTest::newRow("one piece") << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody"} << 200 << QByteArray("body");
    // The last byte of the blank line comes with the body, so the end of the header must be found
    // across two receives.
    QTest::newRow("blank line split") << QList<QByteArray>{"HTTP/1.1 206 Partial\r\nContent-Length: 4\r\n\r", "\nbody"} << 206 << QByteArray("body");
    QTest::newRow("body later") << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n", "bo", "dy"} << 200 << QByteArray("body");
    QTest::newRow("closed before blank line") << QList<QByteArray>{"HTTP/1.1 200 OK\r\n"} << 406 << QByteArray();
    QTest::newRow("empty reply") << QList<QByteArray>{} << 406 << QByteArray();
    QTest::newRow("blank line first") << QList<QByteArray>{"\r\n\r\nHTTP/1.1 200 OK\r\n\r\n"} << 406 << QByteArray();
    // These are 15 bytes, one short of the smallest complete header.
    QTest::newRow("short reply") << QList<QByteArray>{"HTTP/1.1 200\r\n\r"} << 406 << QByteArray();
    QTest::newRow("duplicated length") << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 4\r\n\r\nbody"} << 406 << QByteArray();
    // A status sent by the server comes through unchanged, and a length of 0 still counts as a
    // complete body.
    QTest::newRow("real 404") << QList<QByteArray>{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"} << 404 << QByteArray();
}

void TestTvdHttpClient::replyHeader()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    ScriptedPeer peer;
    peer.readUntil("\r\n\r\n");
    // The pause after a piece keeps it from merging with the next one, so the client sees the cuts
    // the row asks for.
    for (const QByteArray &p : pieces)
        peer.send(p).sleepMs(20);
    QVERIFY(peer.start());
    CHttp http;
    QVERIFY(http.setUrl(QStringLiteral("http://127.0.0.1:%1/").arg(peer.port()).toStdWString()));
    QVERIFY(http.connect());
    QVERIFY(http.Get(0, 0));
    QCOMPARE(http.readResponseHeader(), status);
    QByteArray got;
    const CHttp::BodyResult r = http.readBody([&](const char *d, size_t n) {
        got.append(d, int(n));
        return true;
    });
    // In this table 406 marks only replies the client could not use. For those readBody() must
    // report an error and not an empty but complete body.
    if (status != 406) {
        QCOMPARE(r, CHttp::BodyResult::Complete);
        QCOMPARE(got, body);
    } else {
        QCOMPARE(r, CHttp::BodyResult::Error);
    }
}

void TestTvdHttpClient::receiveTimeout()
{
    TvdTest::useShortTimeouts(200);
    ScriptedPeer peer;
    peer.readUntil("\r\n\r\n").readToEnd(); // answers nothing, waits for our close
    QVERIFY(peer.start());
    // Lives outside the block so that the client is gone, and the peer released, before the value
    // is checked.
    int status = 0;
    {
        CHttp http;
        QVERIFY(http.setUrl(QStringLiteral("http://127.0.0.1:%1/").arg(peer.port()).toStdWString()));
        QVERIFY(http.connect());
        QVERIFY(http.Get(0, 0));
        status = http.readResponseHeader();
    }
    TvdTest::useShortTimeouts();
    QCOMPARE(status, 406);
    peer.received();
}

void TestTvdHttpClient::cancelBreaksBlockedReceive()
{
    TvdTest::useShortTimeouts(600000);
    ScriptedPeer peer;
    peer.readUntil("\r\n\r\n").readToEnd();
    QVERIFY(peer.start());
    CHttp http;
    QVERIFY(http.setUrl(QStringLiteral("http://127.0.0.1:%1/").arg(peer.port()).toStdWString()));
    QVERIFY(http.connect());
    QVERIFY(http.Get(0, 0));
    // The receive would wait far longer than the test may run: only the
    // cancel lets it return.
    std::thread canceller([&http]() {
        // Gives the main thread time to enter Receive(), so that the shutdown meets a call that is
        // already blocked.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        http.Shutdown();
    });
    const CTcpSocket::Piece piece = http.Receive();
    // Must come before the checks: a failing QVERIFY returns from the function, and destroying a
    // thread that is still joinable ends the process.
    canceller.join();
    QVERIFY(piece.data == nullptr);
    QVERIFY(http.isCancelled());
    // Later calls fail at once.
    QCOMPARE(http.readResponseHeader(), 406);
    QVERIFY(!http.Send("x", 1));
    // Cancelling does not replace closing: close() must still succeed afterwards.
    QVERIFY(http.close());
    QVERIFY(http.IsClosed());
    peer.received();
}

// On POSIX systems, writing to a connection the peer has closed raises SIGPIPE, which by default
// kills the process. Send() has to return false instead.
void TestTvdHttpClient::sendToClosedPeerRaisesNoSignal()
{
    ScriptedPeer peer; // accepts and closes at once
    QVERIFY(peer.start());
    CTcpSocket socket;
    QVERIFY(socket.Create());
    // The address is passed in network byte order, the port as a plain number.
    QVERIFY(socket.ConnectDirect(htonl(INADDR_LOOPBACK), peer.port()));
    peer.received(); // the peer has closed
    // The first sends may succeed because the system buffers them before it learns of the close.
    // The loop therefore offers up to 64 blocks of 256 KiB, 16 MiB in all, and stops at the first
    // failure.
    const QByteArray block(256 * 1024, 'x');
    bool failed = false;
    for (int i = 0; i < 64 && !failed; ++i)
        failed = !socket.Send(block.constData(), block.size());
    QVERIFY(failed); // and the process is still here
}

void TestTvdHttpClient::socketRefusals()
{
    CTcpSocket socket;
    QVERIFY(socket.IsClosed());
    QVERIFY(!socket.Close());
    QVERIFY(!socket.Send("x", 1));
    QVERIFY(socket.Receive().data == nullptr);
    QVERIFY(socket.Create());
    QVERIFY(!socket.Connect(std::string(), 80));
    QVERIFY(!socket.Send("x", 0));
    QVERIFY(!socket.Send(nullptr, 1));
    // 0 means that no address was found; real results are in network byte order, hence the htonl()
    // in the next checks.
    QCOMPARE(CTcpSocket::ResolveHost(""), 0u);
    QCOMPARE(CTcpSocket::ResolveHost("127.0.0.1"), uint32_t(htonl(INADDR_LOOPBACK)));
    QCOMPARE(CTcpSocket::ResolveHost("localhost"), uint32_t(htonl(INADDR_LOOPBACK)));

    CHttp http;
    // After a refused URL the object has no connection, yet its methods must still answer with
    // plain failure values.
    QVERIFY(!http.setUrl(L"https://127.0.0.1/x"));
    QVERIFY(!http.connect());
    QCOMPARE(http.readResponseHeader(), 406);
    QVERIFY(http.getLocation().empty());
    QCOMPARE(http.getContentLength(), qint64(0));
}

void TestTvdHttpClient::connectRefused()
{
    // A port that nothing listens on.
    ScriptedPeer peer;
    QVERIFY(peer.start());
    // Read while the peer still holds the port. The number was in use a moment ago, so after
    // stop() a connection to it should be refused.
    const quint16 port = peer.port();
    peer.stop();
    CHttp http;
    QVERIFY(http.setUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port).toStdWString()));
    QVERIFY(!http.connect());
}

ZELK_TEST_MAIN(TestTvdHttpClient)
#include "tst_tvd_httpclient.moc"
