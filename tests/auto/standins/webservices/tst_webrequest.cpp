/*
 * Feeds request heads straight to the parser, with no socket or server process between. One table
 * pairs handwritten heads with the refusal status and the length the parser must report; a second
 * replays stored fuzzer inputs through the fuzz entry point. In both, status 0 stands for an
 * accepted head.
 */
#include "WebRequest.h"
#include "WebRequestFuzz.h"
#include "ZelkFuzzReplay.h"
#include "ZelkTestEnvironment.h"

#include <QtTest>

// The stand-in's request-head parser, called directly.
class TestWebRequest : public QObject
{
    Q_OBJECT

private slots:
    void heads_data();
    void heads();
    void fuzzFixtures_data();
    void fuzzFixtures();
};

void TestWebRequest::heads_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("length");
    QTest::newRow("get") << QByteArray("GET /a%20b?x=1 HTTP/1.1\r\nHost: h") << 0 << qint64(0);
    QTest::newRow("post") << QByteArray("POST /p HTTP/1.0\r\nContent-Length: 12") << 0 << qint64(12);
    QTest::newRow("no host") << QByteArray("GET / HTTP/1.1") << 400 << qint64(0);
    // The length reported with a refusal is the first one seen, hence 1.
    QTest::newRow("two lengths") << QByteArray("GET / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nContent-Length: 2")
                                 << 400 << qint64(1);
    QTest::newRow("chunked") << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked") << 501
                             << qint64(0);
    // One byte over the limit of 16 * 1024 * 1024 = 16777216 that heads() passes in.
    QTest::newRow("too large") << QByteArray("POST / HTTP/1.0\r\nContent-Length: 16777217") << 413
                               << qint64(16777217);
    QTest::newRow("target") << QByteArray("GET /\x7f HTTP/1.1\r\nHost: h") << 400 << qint64(0);
}

void TestWebRequest::heads()
{
    QFETCH(QByteArray, head);
    QFETCH(int, status);
    QFETCH(qint64, length);
    WebRequest request;
    // Starts at a value no row expects, so a parser that leaves it unset fails even where the
    // length is 0.
    qint64 contentLength = -1;
    QByteArray line;
    int refused = 0;
    QString reason;
    QCOMPARE(WebRequest::parseHead(head, 16 * 1024 * 1024, &request, &contentLength, &line, &refused, &reason),
             status == 0);
    QCOMPARE(refused, status);
    QCOMPARE(reason.isEmpty(), status == 0);
    QCOMPARE(contentLength, length);
    // The request line is handed back for refused heads too. A head without a line end is a
    // request line as a whole.
    QCOMPARE(line, head.left(head.indexOf('\r') < 0 ? head.size() : head.indexOf('\r')));
    // Only the "get" row gets here; its target shows that %20 is decoded in the path and the query
    // is split off.
    if (status == 0 && request.method == "GET") {
        QCOMPARE(request.path, QStringLiteral("/a b"));
        QCOMPARE(request.queryItem(QStringLiteral("x")), QStringLiteral("1"));
        QCOMPARE(request.header("host"), QByteArray("h"));
    }
}

void TestWebRequest::fuzzFixtures_data()
{
    // The fuzzer's seeds and every input it ever found.
    ZelkFuzzReplay::addRows(QStringLiteral("webrequest"));
}

// For inputs that are not seeds the status is free: they pass if the run comes back without
// crashing.
void TestWebRequest::fuzzFixtures()
{
    QFETCH(QString, path);
    QFETCH(bool, seed);
    const QByteArray input = ZelkFuzzReplay::read(path);
    const int status = WebRequestFuzz::run(ZelkFuzzReplay::bytes(input), size_t(input.size()));
    // Every seed is a request the deliverables send.
    if (seed)
        QCOMPARE(status, 0);
}

ZELK_TEST_MAIN(TestWebRequest)
#include "tst_webrequest.moc"
