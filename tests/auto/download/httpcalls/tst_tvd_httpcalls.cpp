/*
 * Calls httpGet and httpPost in the built library through dlopen and dlsym and compares the text
 * they return with what a scripted local server sent. initTestCase loads the library, sets the
 * header timeout and starts the server, so it has to succeed before the other tests can run. The
 * server maps each path to a list of steps and logs the requests it receives. Tests read that log
 * to see what really went out, or that nothing did.
 */
#include "Download/CTcpSocket.h"
#include "Platform/core/PlatformRegistryStore.h"
#include "TvdTestServers.h"
#include "ZelkTestEnvironment.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QtTest>

#include <dlfcn.h>

namespace {

using HttpGetFn = std::wstring (*)(const std::wstring &);
using HttpPostFn = std::wstring (*)(const std::wstring &, const std::wstring &, const std::wstring &);

// Builds one step of a server script, the word "send" followed by the raw reply. A path takes an
// array of such steps, hence the second QJsonArray around each call below.
QJsonArray send(const QString &text) { return QJsonArray{"send", text}; }

// Latin-1 code points standing for bytes, as the fault server takes them.
QString bytesText(const QByteArray &bytes) { return QString::fromLatin1(bytes); }

} // namespace

// The plain calls, through the exported entry points of the built library,
// looked up by name as its callers do.
class TestTvdHttpCalls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void get_data();
    void get();
    void httpsSendsNothing();
    void postRequests_data();
    void postRequests();
    void slowReplyHeaderIsBounded();
    void bothLibrariesExportTheCalls();

private:
    // Uses value() because it returns an empty string for an index out of range: with no requests
    // logged the index is -1, and the checks then fail with a message instead of reading past the
    // list.
    QString lastRequest() const { return m_server.requests().value(m_server.requests().size() - 1); }
    void *m_library = nullptr;
    HttpGetFn m_get = nullptr;
    HttpPostFn m_post = nullptr;
    // One server serves the whole run and its log keeps growing, so tests compare the count with
    // one taken beforehand instead of expecting a fixed number.
    TvdTest::FaultServer m_server;
};

void TestTvdHttpCalls::initTestCase()
{
    // The path comes from the environment. RTLD_LOCAL keeps the library's symbols out of the
    // global scope, which matters because a second library with the same export names is loaded
    // later.
    m_library = dlopen(qgetenv("TVD_LIBRARY").constData(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(m_library, dlerror());
    m_get = reinterpret_cast<HttpGetFn>(dlsym(m_library, "httpGet"));
    m_post = reinterpret_cast<HttpPostFn>(dlsym(m_library, "httpPost"));
    QVERIFY(m_get && m_post);

    const QByteArray utf8 = QString::fromUtf8("下载完成").toUtf8();
    const QByteArray gbk("\xCF\xC2\xD4\xD8\xCD\xEA\xB3\xC9");
    QJsonObject s;
    s["/plain"] = QJsonArray{send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")};
    // The length has to count bytes, not characters: these four characters take 12 bytes in UTF-8
    // and 8 in GBK. Since bytesText turns each byte into one code point, the body can be joined to
    // the header as text.
    s["/utf8"] = QJsonArray{send(QStringLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: %1\r\n\r\n").arg(utf8.size()) + bytesText(utf8))};
    s["/gbk"] = QJsonArray{send(QStringLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %1\r\n\r\n").arg(gbk.size()) + bytesText(gbk))};
    // Twelve bytes follow a stated length of 10, and the caller must get the first ten only.
    s["/longer"] = QJsonArray{send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789AB")};
    // The connection delivers 10 of the 100 bytes announced. Such a reply counts as failed, so the
    // call returns empty text and not the part that arrived.
    s["/shorter"] = QJsonArray{send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789")};
    // The body looks like a chunk header but no Transfer-Encoding is given, so it must come back
    // unchanged, ending where the connection closes.
    s["/close-delimited"] = QJsonArray{send("HTTP/1.1 200 OK\r\n\r\n12\r\nnot a chunk")};
    s["/chunked"] = QJsonArray{send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n")};
    s["/r302"] = QJsonArray{send("HTTP/1.1 302 Found\r\nLocation: /plain\r\nContent-Length: 0\r\n\r\n")};
    s["/r301"] = QJsonArray{send("HTTP/1.1 301 Moved\r\nLocation: /plain\r\nContent-Length: 0\r\n\r\n")};
    s["/r303"] = QJsonArray{send("HTTP/1.1 303 See Other\r\nLocation: /plain\r\nContent-Length: 0\r\n\r\n")};
    s["/r307"] = QJsonArray{send("HTTP/1.1 307 Temporary\r\nLocation: /plain\r\nContent-Length: 0\r\n\r\n")};
    s["/missing"] = QJsonArray{send("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found")};
    s["/empty"] = QJsonArray{send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")};
    // "/中 文" as it must arrive: UTF-8, percent-escaped.
    // (Escapes the library makes are lower case; the caller's stay.)
    const QJsonArray cjk{send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\ncjk")};
    s["/%e4%b8%ad%20%e6%96%87"] = cjk;
    s["/%E4%B8%AD%20%E6%96%87"] = cjk;
    s["/drip-header"] = QJsonArray{QJsonArray{"drip", "HTTP/1.1 200 OK\r\nX-Padding: 01234567890123456789\r\n"
                                                      "Content-Length: 5\r\n\r\nhello", 400}};
    // A reply header due within two seconds.
    PlatformRegistryStore::writeDWord("HKEY_CURRENT_USER\\SOFTWARE\\Velmarch\\Vek\\Options",
                                              "HttpHeaderTimeout", 2000);
    QVERIFY(m_server.start(s));
}

void TestTvdHttpCalls::cleanupTestCase()
{
    // Qt Test also runs this slot when initTestCase failed, and then the handle can be null, which
    // dlclose must not be given.
    if (m_library)
        dlclose(m_library);
}

void TestTvdHttpCalls::get_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("result");
    QTest::newRow("plain") << "/plain" << "hello";
    QTest::newRow("utf-8 reply") << "/utf8" << QString::fromUtf8("下载完成");
    // This reply names no charset, so its bytes are read as GBK; the row above gives the same text
    // because its header says utf-8.
    QTest::newRow("reply in the local code page") << "/gbk" << QString::fromUtf8("下载完成");
    QTest::newRow("longer than its length") << "/longer" << "0123456789";
    QTest::newRow("shorter than its length") << "/shorter" << "";
    QTest::newRow("close-delimited, not chunked") << "/close-delimited" << "12\r\nnot a chunk";
    QTest::newRow("chunked") << "/chunked" << "abcde";
    QTest::newRow("302") << "/r302" << "hello";
    QTest::newRow("301") << "/r301" << "hello";
    // An error status gives empty text even though the reply has a body, so callers cannot tell it
    // from the empty body in the next row.
    QTest::newRow("404") << "/missing" << "";
    QTest::newRow("empty body") << "/empty" << "";
    QTest::newRow("blank and CJK letters escaped") << QString::fromUtf8("/中 文") << "cjk";
    QTest::newRow("escapes kept") << "/%E4%B8%AD%20%E6%96%87" << "cjk";
}

void TestTvdHttpCalls::get()
{
    QFETCH(QString, path);
    QFETCH(QString, result);
    QCOMPARE(QString::fromStdWString(m_get(m_server.url(path).toStdWString())), result);
}

void TestTvdHttpCalls::httpsSendsNothing()
{
    // The https addresses below carry the port of the plain server, so an attempt to connect and
    // send plain HTTP would show up in its log. An unchanged count proves that the calls gave up
    // before sending a request.
    const int before = m_server.requests().size();
    QVERIFY(m_get(QStringLiteral("https://127.0.0.1:%1/plain").arg(m_server.port()).toStdWString()).empty());
    QVERIFY(m_get(L"not a url").empty());
    QVERIFY(m_post(QStringLiteral("https://127.0.0.1:%1/plain").arg(m_server.port()).toStdWString(), L"x", L"").empty());
    QCOMPARE(m_server.requests().size(), before);
}

void TestTvdHttpCalls::postRequests_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("result");
    // An empty list here means that no request may reach the server at all; otherwise the first
    // entry is the request line and the rest are complete header lines.
    QTest::addColumn<QStringList>("requestLines"); // request line and lines the last request must hold
    QTest::addColumn<QStringList>("absent");
    QTest::newRow("empty body") << "/plain" << "" << "hello" << QStringList{"POST /plain HTTP/1.1"}
                                << QStringList{"Content-Length", "Content-Type"};
    // The length is 8 because "<q>1</q>" has 3 + 1 + 4 bytes.
    QTest::newRow("body") << "/plain" << "<q>1</q>" << "hello"
                          << QStringList{"POST /plain HTTP/1.1", "Content-Length: 8", "Content-Type: text/xml; charset=utf-8"}
                          << QStringList{};
    // A 302 or 307 keeps the method: the request logged last must be a POST to the new path, and
    // the body is checked again there. After a 303 the call goes on as a GET without a body.
    QTest::newRow("302 posts again") << "/r302" << "<q>1</q>" << "hello" << QStringList{"POST /plain HTTP/1.1"} << QStringList{};
    QTest::newRow("307 posts again") << "/r307" << "<q>1</q>" << "hello" << QStringList{"POST /plain HTTP/1.1"} << QStringList{};
    QTest::newRow("303 goes on as GET") << "/r303" << "<q>1</q>" << "hello" << QStringList{"GET /plain HTTP/1.1"} << QStringList{"Content-Length"};
    // A body of 9000 characters is refused before anything is sent, so the result is empty and the
    // log must not grow.
    QTest::newRow("too long for the request") << "/plain" << QString(9000, 'x') << "" << QStringList{} << QStringList{};
    QTest::newRow("escaped url") << QString::fromUtf8("/中 文") << "<q>1</q>" << "cjk"
                                 << QStringList{"POST /%e4%b8%ad%20%e6%96%87 HTTP/1.1"} << QStringList{};
    // An emoji has no GBK code: it goes out as "?", the rest as GBK.
    QTest::newRow("body GBK cannot hold") << "/plain" << QString::fromUtf8("<q>\xF0\x9F\x98\x80下载</q>") << "hello"
                                          << QStringList{"POST /plain HTTP/1.1", "Content-Length: 12"} << QStringList{};
}

void TestTvdHttpCalls::postRequests()
{
    QFETCH(QString, path);
    QFETCH(QString, body);
    QFETCH(QString, result);
    QFETCH(QStringList, requestLines);
    QFETCH(QStringList, absent);
    const int before = m_server.requests().size();
    QCOMPARE(QString::fromStdWString(m_post(m_server.url(path).toStdWString(), body.toStdWString(), std::wstring())), result);
    // For a refused body there is no new request to look at, and lastRequest would return the one
    // from an earlier row.
    if (requestLines.isEmpty()) {
        QCOMPARE(m_server.requests().size(), before);
        return;
    }
    // After a redirect the log holds several requests; the last is the one to the final address,
    // which the row describes.
    const QString request = lastRequest();
    QVERIFY2(request.startsWith(requestLines.first() + "\r\n"), qPrintable(request));
    // Matching the line breaks on both sides compares whole header lines, so "Content-Length: 8"
    // is not satisfied by "Content-Length: 80".
    for (const QString &line : requestLines.mid(1))
        QVERIFY2(request.contains("\r\n" + line + "\r\n"), qPrintable(request));
    for (const QString &name : absent)
        QVERIFY2(!request.contains(name), qPrintable(request));
    // The body is compared only where a POST with content is expected. Rows that forbid
    // Content-Length have none to compare. For the emoji row the expected bytes are "<q>", "?",
    // four GBK bytes and "</q>", which makes the 12 of its Content-Length.
    if (!absent.contains("Content-Length") && !body.isEmpty() && requestLines.first().startsWith("POST")) {
        // The request log holds bytes as Latin-1 code points.
        const QByteArray gbk = QString(body).replace(QString::fromUtf8("\xF0\x9F\x98\x80"), "?")
                                   .replace(QString::fromUtf8("下载"), QString::fromLatin1("\xCF\xC2\xD4\xD8"))
                                   .toLatin1();
        QVERIFY2(request.toLatin1().endsWith("\r\n\r\n" + gbk), qPrintable(request));
    }
}

void TestTvdHttpCalls::slowReplyHeaderIsBounded()
{
    // A header sent a byte every 400 ms takes half a minute; the call
    // gives up at the header deadline.
    QElapsedTimer clock;
    // The header is 71 bytes, or about 28 seconds at this pace. Bytes keep arriving well within
    // the 2000 ms limit, so a timeout restarted by each byte would never fire; the deadline has to
    // cover the header as a whole. The 20 seconds allowed span both calls together and still lie
    // below the time one full header takes.
    clock.start();
    QVERIFY(m_get(m_server.url("/drip-header").toStdWString()).empty());
    QVERIFY(m_post(m_server.url("/drip-header").toStdWString(), L"x", L"").empty());
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
}

void TestTvdHttpCalls::bothLibrariesExportTheCalls()
{
    // The second library is loaded beside the first, which stays open until cleanupTestCase.
    // Lookups go through this handle, so they give its own httpGet and not the one already in
    // m_get.
    void *update = dlopen(qgetenv("TVD_LIBRARY_FOR_UPDATE").constData(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(update, dlerror());
    auto get = reinterpret_cast<HttpGetFn>(dlsym(update, "httpGet"));
    QVERIFY(get && dlsym(update, "httpPost"));
    QCOMPARE(QString::fromStdWString(get(m_server.url("/plain").toStdWString())), QStringLiteral("hello"));
    // The core stays inside: nothing but the entry points is exported.
    QVERIFY(!dlsym(update, "_ZN3tvd5CHttp6setUrlERKNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEEE"));
    // Comes last because get points into this library and must not be called after it is unloaded.
    dlclose(update);
}

ZELK_TEST_MAIN(TestTvdHttpCalls)
#include "tst_tvd_httpcalls.moc"
