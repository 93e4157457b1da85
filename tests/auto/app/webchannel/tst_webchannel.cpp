/*
 * Tests the web page widget as built by the createFrame function of a shared library. A local HTTP
 * server records the requests, which shows what really went out, while QSignalSpy on the inner
 * QWebView shows when loads start and end. The tests go through loadUrl() with cookies, the
 * built-in fallback page for addresses that cannot be parsed or reached, loads switched off, and
 * links handed to the wrapper. The server is shared, so a test that counts requests clears the
 * record first.
 */
#include "Interfaces/VekWebViewWrapper.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestHttpServer.h"

#include <QLibrary>
#include <QSignalSpy>
#include <QTcpServer>
#include <QWebFrame>
#include <QWebView>
#include <QtTest>

#include <memory>

using CookieMap = QMap<QString, QString>;

class TestWebChannel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cookies_data();
    void cookies();
    void invalidAddressLoadsTheFallback();
    void unreachablePageShowsTheFallback();
    void disabledLoadsNothing();
    void linksAreDelegatedAndAsked();

private:
    std::unique_ptr<VekWebViewWrapper> createPage();
    ZelkTestHttpServer m_server;
};

using CreateFrameFn = QWidget *(*)(QObject *);

// Returns null when the library does not load or lacks the symbol, and when the object made is not
// of the expected class, so callers test the pointer first. The page is created without a parent,
// which leaves the unique_ptr as its only owner.
std::unique_ptr<VekWebViewWrapper> TestWebChannel::createPage()
{
    auto create = reinterpret_cast<CreateFrameFn>(
        QLibrary::resolve(qEnvironmentVariable("ZELK_WEB_CHANNEL_LIBRARY"), "createFrame"));
    if (!create)
        return nullptr;
    QWidget *page = create(nullptr);
    if (!page || !page->inherits("VekWebViewWrapper"))
        return nullptr;
    return std::unique_ptr<VekWebViewWrapper>(static_cast<VekWebViewWrapper *>(page));
}

void TestWebChannel::initTestCase()
{
    QVERIFY(m_server.isListening());
    m_server.setReply("/page", ZelkTestHttpServer::Reply::text(200, "<html><body>page</body></html>",
                                                               "text/html; charset=utf-8"));
}

void TestWebChannel::cookies_data()
{
    QTest::addColumn<CookieMap>("cookies");
    QTest::addColumn<QByteArray>("header"); // "" when the request has no Cookie header

    QTest::newRow("none") << CookieMap() << QByteArray();
    QTest::newRow("one") << CookieMap{{"sid", "abc"}} << QByteArray("sid=abc");
    // QMap iterates by key, so the order a, b is fixed.
    QTest::newRow("two") << CookieMap{{"a", "1"}, {"b", "2"}} << QByteArray("a=1; b=2");
    QTest::newRow("empty name or value only") << CookieMap{{"", "x"}, {"y", ""}} << QByteArray();
    QTest::newRow("utf-8") << CookieMap{{"名", "值"}} << QByteArray("名=值");
    // The whole pair goes, not just the part after the semicolon: otherwise the value would read
    // as a second cookie, admin=1. The pair ok=2 beside it is still sent.
    QTest::newRow("semicolon dropped") << CookieMap{{"a", "1; admin=1"}, {"ok", "2"}} << QByteArray("ok=2");
    QTest::newRow("comma dropped") << CookieMap{{"a,b", "1"}} << QByteArray();
    QTest::newRow("line break dropped") << CookieMap{{"a", "1\r\nX-Injected: yes"}} << QByteArray();
}

void TestWebChannel::cookies()
{
    QFETCH(CookieMap, cookies);
    QFETCH(QByteArray, header);

    std::unique_ptr<VekWebViewWrapper> page = createPage();
    QVERIFY(page);
    m_server.clearRequests();
    QSignalSpy finished(page->webView(), &QWebView::loadFinished);
    const QString url = m_server.url(QStringLiteral("/page"));
    page->loadUrl(url, cookies);
    QVERIFY(page->isLoading());
    QVERIFY(finished.wait(ZelkTestHangMs));
    QCOMPARE(page->currentUrl(), QUrl(url));

    const QList<ZelkTestHttpServer::Request> requests = m_server.requestsFor("/page");
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().method, QByteArray("GET"));
    // An empty header() could also mean a Cookie header with nothing in it, so its absence is
    // checked by itself.
    QCOMPARE(requests.first().hasHeader("Cookie"), !header.isEmpty());
    QCOMPARE(requests.first().header("Cookie"), header);
    QVERIFY(!requests.first().hasHeader("X-Injected"));
}

void TestWebChannel::invalidAddressLoadsTheFallback()
{
    std::unique_ptr<VekWebViewWrapper> page = createPage();
    QVERIFY(page);
    const QString good = m_server.url(QStringLiteral("/page"));
    QSignalSpy finished(page->webView(), &QWebView::loadFinished);
    // A good page comes first so that currentUrl() has a value the failed call must leave alone.
    page->loadUrl(good, CookieMap());
    QVERIFY(finished.wait(ZelkTestHangMs));

    m_server.clearRequests();
    finished.clear();
    // The bracket is not closed, so this does not parse as an address.
    page->loadUrl(QStringLiteral("http://[::1"), CookieMap{{"a", "1"}});
    QVERIFY(finished.wait(ZelkTestHangMs));
    QCOMPARE(page->webView()->url().scheme(), QStringLiteral("qrc"));
    QVERIFY(page->webView()->page()->mainFrame()->toPlainText().contains(QStringLiteral("页面暂时无法打开")));
    QCOMPARE(page->currentUrl(), QUrl(good));
    QVERIFY(m_server.requests().isEmpty());
}

void TestWebChannel::unreachablePageShowsTheFallback()
{
    std::unique_ptr<VekWebViewWrapper> page = createPage();
    QVERIFY(page);
    QTcpServer closed; // a port nobody answers on once closed
    // Listening lets the system pick a free port; closing it again makes a connection there fail.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("http://127.0.0.1:%1/x").arg(closed.serverPort());
    closed.close();
    page->loadUrl(url, CookieMap());
    // Polls for the final state instead of one loadFinished, so the number of loads on the way to
    // the fallback does not matter.
    QTRY_VERIFY_WITH_TIMEOUT(page->webView()->url().scheme() == QLatin1String("qrc")
                                 && page->webView()->page()->mainFrame()->toPlainText().contains(
                                     QStringLiteral("页面暂时无法打开")),
                             ZelkTestHangMs);
    // Unlike the address that could not be parsed, this one is kept as the current address
    // although its page did not load.
    QCOMPARE(page->currentUrl(), QUrl(url));
}

void TestWebChannel::disabledLoadsNothing()
{
    std::unique_ptr<VekWebViewWrapper> page = createPage();
    QVERIFY(page);
    page->setLoadsEnabled(false);
    m_server.clearRequests();
    QSignalSpy started(page->webView(), &QWebView::loadStarted);
    const QString url = m_server.url(QStringLiteral("/page"));
    page->loadUrl(url, CookieMap());
    QCOMPARE(page->currentUrl(), QUrl(url)); // remembered for later
    QVERIFY(!page->isLoading());
    // Nothing signals that a load did not happen, so an unwanted one gets 300 ms to show itself.
    QTest::qWait(300);
    QCOMPARE(started.count(), 0);
    QVERIFY(m_server.requests().isEmpty());
}

// With delegation on, a clicked link reaches the wrapper, which asks the main
// window before following it; a scheme other than http, https and file is
// not followed.
void TestWebChannel::linksAreDelegatedAndAsked()
{
    std::unique_ptr<VekWebViewWrapper> page = createPage();
    QVERIFY(page);
    page->setLinkDelegation(true);
    QCOMPARE(page->webView()->page()->linkDelegationPolicy(), QWebPage::DelegateAllLinks);

    QStringList asked;
    // The slot answers by changing url and type through the references, so it must run inside the
    // emit. The rewritten path proves that the wrapper follows the changed address and not the
    // clicked one.
    QObject::connect(page.get(), &VekWebViewWrapper::onQureyLinkType, page.get(),
                     [&](QUrl &url, int &type) {
                         asked << url.toString();
                         type = 3;
                         if (url.path() == QLatin1String("/rewrite"))
                             url.setPath(QStringLiteral("/page"));
                     },
                     Qt::DirectConnection);

    m_server.clearRequests();
    QSignalSpy finished(page->webView(), &QWebView::loadFinished);
    emit page->webView()->page()->linkClicked(QUrl(m_server.url(QStringLiteral("/rewrite"))));
    QVERIFY(finished.wait(ZelkTestHangMs));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(m_server.requestsFor("/page").size(), 1);
    QVERIFY(m_server.requestsFor("/rewrite").isEmpty());

    finished.clear();
    emit page->webView()->page()->linkClicked(QUrl(QStringLiteral("mailto:someone@example.invalid")));
    // The mail link is asked about too, but no load may follow.
    QCOMPARE(asked.size(), 2);
    QTest::qWait(200);
    QCOMPARE(finished.count(), 0);
}

ZELK_TEST_GUI_MAIN(TestWebChannel)
#include "tst_webchannel.moc"
