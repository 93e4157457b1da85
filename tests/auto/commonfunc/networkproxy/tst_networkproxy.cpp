/*
 * Checks how the stored proxy choice becomes the proxy that Qt uses. The tests write values under
 * two registry keys, one with the program's own choice and one with the system's settings, and
 * read them back through ZelkNetworkProxy and the free reader functions. init() empties both keys
 * and resets the application-wide proxy, which is shared by the whole process, so no row sees what
 * another left behind. The last test sends a real request through proxy servers started for it.
 */
#include "Platform/PlatformRegistry.h"
#include "Base/ZelkConstants.h"
#include "CommonFunc/ZelkNetworkProxy.h"
#include "ZelkProxyServers.h"
#include "Common/http/ZelkProxySettings.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestHttpServer.h"
#include "Common/system/ZelkTextScrambler.h"

#include <QDir>
#include <QRegularExpression>
#include <QDirIterator>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString &options()
{
    return ZelkRegPaths::ProxyOptions;
}

const QString &internet()
{
    return ZelkRegPaths::InternetSettings;
}

// Removes the whole keys, so values a test does not write are truly missing and not just zero.
void clearStore()
{
    PlatformRegistry::removeKey(options());
    PlatformRegistry::removeKey(internet());
}

} // namespace

class TestNetworkProxy : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void applicationProxy_data();
    void applicationProxy();
    void systemProxyInfo_data();
    void systemProxyInfo();
    void systemProxyFromEnvironment();
    void manualInfoRoundTrip();
    void unstorablePasswordWritesNothing();
    void getProxySettingRange_data();
    void getProxySettingRange();
    void throughRealProxies_data();
    void throughRealProxies();
};

// QTest calls this before every data row, not just once per test function.
void TestNetworkProxy::init()
{
    clearStore();
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

// Crosses 6 choices, 2 servers, 3 types and 4 ports into 144 rows. Only 6 of them give a proxy:
// choice 1 or 2, a server name and port 8080, with any of the types. 70000 is a number but lies
// above 65535, the highest port.
void TestNetworkProxy::applicationProxy_data()
{
    QTest::addColumn<int>("useProxy"); // -100: missing
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("port");
    for (int use : {-100, 0, 1, 2, 3, -1}) {
        for (const QString server : {QString(), QStringLiteral("proxy.lan")}) {
            for (int type : {0, 1, 7}) {
                for (const QString port : {QString(), QStringLiteral("8080"), QStringLiteral("x"), QStringLiteral("70000")}) {
                    QTest::addRow("use %d server '%s' type %d port '%s'", use, qPrintable(server), type,
                                  qPrintable(port))
                        << use << server << type << port;
                }
            }
        }
    }
}

void TestNetworkProxy::applicationProxy()
{
    QFETCH(int, useProxy);
    QFETCH(QString, server);
    QFETCH(int, type);
    QFETCH(QString, port);
    // A choice of -100 writes nothing, which leaves the value missing after init(). A choice of -1
    // is stored as 4294967295.
    if (useProxy != -100)
        PlatformRegistry::setDWord(options(), ZelkCommonConstants::UseProxy, quint32(useProxy));
    // The same proxy stored by hand and as the system's.
    ZelkNetworkProxy::SetManualProxyInfo({type, server, port, QStringLiteral("user"), QStringLiteral("secret")});
    PlatformRegistry::setDWord(internet(), QStringLiteral("ProxyEnable"), 1);
    // Type 1 with port 8080 gives "socks=proxy.lan:8080", and type 7 gives "http=proxy.lan:8080".
    // Without a port the colon is left out too, and without a server the stored string is empty
    // whatever the port.
    const QString entry = server.isEmpty() ? QString() : server + (port.isEmpty() ? QString() : ":" + port);
    PlatformRegistry::setString(internet(), QStringLiteral("ProxyServer"),
                                entry.isEmpty() ? QString() : (type == 1 ? "socks=" : "http=") + entry);

    // A leftover proxy that the call has to replace. Starting from the NoProxy of init(), the rows
    // that expect no proxy would pass even if the call did nothing.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "stale", 1));
    ZelkNetworkProxy::SetApplicationProxy();
    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();

    // Choice 1 takes the system's proxy and 2 the manual one. Both were stored with the same
    // server and port, so they differ only in the user and password checked at the end.
    const bool filled = (useProxy == 1 || useProxy == 2) && !server.isEmpty() && port == QLatin1String("8080");
    QNetworkProxy given;
    QCOMPARE(ZelkNetworkProxy::GetNetworkProxy(given), filled);
    if (!filled) {
        QCOMPARE(proxy.type(), QNetworkProxy::NoProxy);
        // When the answer is false, the proxy handed in must be left as a default one.
        QCOMPARE(given.type(), QNetworkProxy().type());
        QVERIFY(given.hostName().isEmpty());
        return;
    }
    // Any type other than 1 ends up as an HTTP proxy, the unknown 7 included.
    QCOMPARE(proxy.type(), type == 1 ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy);
    QCOMPARE(proxy.hostName(), server);
    QCOMPARE(proxy.port(), quint16(8080));
    // The system proxy carries no credentials.
    QCOMPARE(proxy.user(), useProxy == 2 ? QStringLiteral("user") : QString());
    QCOMPARE(proxy.password(), useProxy == 2 ? QStringLiteral("secret") : QString());
}

// In a list by protocol the first usable entry wins: "http=a:1;https=b:2" gives a and 1. An ftp
// entry is passed over, in capitals too. The last column stands apart from the parsing: "h:x"
// still yields server h and port x, but no proxy can be filled from it.
void TestNetworkProxy::systemProxyInfo_data()
{
    QTest::addColumn<int>("enable");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("fills");
    QTest::newRow("per protocol") << 1 << "http=a:1;https=b:2" << "a" << "1" << 0 << true;
    QTest::newRow("ftp skipped, socks") << 1 << "ftp=f:21;socks=s:1080" << "s" << "1080" << 1 << true;
    QTest::newRow("FTP alone") << 1 << "FTP=f:21" << "" << "" << 0 << false;
    QTest::newRow("one for all") << 1 << "h:8080" << "h" << "8080" << 0 << true;
    QTest::newRow("only separators") << 1 << ";;" << "" << "" << 0 << false;
    QTest::newRow("port not a number") << 1 << "h:x" << "h" << "x" << 0 << false;
    QTest::newRow("no port") << 1 << "http=h" << "h" << "" << 0 << false;
    QTest::newRow("disabled") << 0 << "h:8080" << "" << "" << 0 << false;
}

void TestNetworkProxy::systemProxyInfo()
{
    QFETCH(int, enable);
    QFETCH(QString, stored);
    QFETCH(QString, server);
    QFETCH(QString, port);
    QFETCH(int, type);
    QFETCH(bool, fills);
    PlatformRegistry::setDWord(internet(), QStringLiteral("ProxyEnable"), quint32(enable));
    PlatformRegistry::setString(internet(), QStringLiteral("ProxyServer"), stored);
    const ProxyInfo info = readSystemProxyInfo();
    QCOMPARE(info.server, server);
    QCOMPARE(info.port, port);
    QCOMPARE(info.type, type);
    QVERIFY(info.user.isEmpty() && info.password.isEmpty());

    // fillNetworkProxy() goes by the stored choice, so it must be set to the system's proxy first.
    // The direct read above works without it.
    ZelkNetworkProxy::SetProxySetting(ProxySettingSystem);
    QNetworkProxy proxy;
    QCOMPARE(fillNetworkProxy(proxy), fills);
}

void TestNetworkProxy::systemProxyFromEnvironment()
{
    // No "Internet Settings" here: the desktop's variables name the proxy.
    ZelkTestEnvironment env;
    // The scheme gives the type, and the slash at the end must not become part of the port. With
    // both variables set, https_proxy comes before all_proxy.
    env.setEnv("https_proxy", "http://secure.lan:3129/");
    env.setEnv("all_proxy", "socks5h://socks.lan:1081");
    const ProxyInfo info = readSystemProxyInfo();
    QCOMPARE(info.server, QStringLiteral("secure.lan"));
    QCOMPARE(info.port, QStringLiteral("3129"));
    QCOMPARE(info.type, int(ProxyTypeHttp));
    // An empty value counts as not set, so the SOCKS address in all_proxy is used next.
    env.setEnv("https_proxy", QByteArray());
    QCOMPARE(readSystemProxyInfo().type, int(ProxyTypeSocks5));
}

void TestNetworkProxy::manualInfoRoundTrip()
{
    // Server, user and password contain Chinese characters, so the round trip also covers text
    // beyond ASCII.
    const ProxyInfo in{1, QStringLiteral("代理.lan"), QStringLiteral("1080"), QStringLiteral("张三"),
                       QStringLiteral("pa55-密码")};
    ZelkNetworkProxy::SetManualProxyInfo(in);
    const ProxyInfo out = ZelkNetworkProxy::GetManualProxyInfo();
    QCOMPARE(out.type, in.type);
    QCOMPARE(out.server, in.server);
    QCOMPARE(out.port, in.port);
    QCOMPARE(out.user, in.user);
    QCOMPARE(out.password, in.password);
    // The setters one by one write the same values.
    ZelkNetworkProxy::SetProxyType(ProxyTypeHttp);
    ZelkNetworkProxy::SetProxyServer(QStringLiteral("h"));
    ZelkNetworkProxy::SetProxyPort(QStringLiteral("3128"));
    ZelkNetworkProxy::SetProxyUser(QStringLiteral("u"));
    ZelkNetworkProxy::SetProxyPass(QStringLiteral("clear-text-password"));
    // Written through the class and read by the free function, which shows that both work on the
    // same stored values.
    const ProxyInfo again = readManualProxyInfo();
    QCOMPARE(again.type, 0);
    QCOMPARE(again.server + again.port + again.user, QStringLiteral("h3128u"));
    QCOMPARE(again.password, QStringLiteral("clear-text-password"));

    // Neither password is anywhere in the store's files, in any encoding.
    QDirIterator it(qEnvironmentVariable("ZELK_REGISTRY_DIR"), QDir::Files, QDirIterator::Subdirectories);
    // Counted because the loop would also pass if the directory were empty or wrong; the check
    // after it demands at least one file.
    int files = 0;
    while (it.hasNext()) {
        QFile f(it.next());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        ++files;
        QVERIFY(!bytes.contains("clear-text-password"));
        QVERIFY(!bytes.contains(QStringLiteral("pa55-密码").toUtf8()));
        // The ASCII beginning of the first password has the same bytes in UTF-8 and GBK, so this
        // finds it whichever of the two the rest was written in.
        QVERIFY(!bytes.contains("pa55"));
    }
    QVERIFY(files > 0);
}

// A password that cannot be stored must leave the old one in place, and when it comes with a full
// set of values, none of them may be written.
void TestNetworkProxy::unstorablePasswordWritesNothing()
{
    ZelkNetworkProxy::SetManualProxyInfo({0, QStringLiteral("h"), QStringLiteral("1"), QStringLiteral("u"),
                                          QStringLiteral("old")});
    // One password fails by its length, the other by a character that GBK does not have.
    const QString tooLong(200, QLatin1Char('p'));
    const QString outsideGbk = QStringLiteral("\U0001F600");
    for (const QString &bad : {tooLong, outsideGbk}) {
        ZelkNetworkProxy::SetProxyPass(bad);
        QCOMPARE(ZelkNetworkProxy::GetManualProxyInfo().password, QStringLiteral("old"));
        // Each field differs from the stored one, so even a single value written before the
        // password is refused would show. As nothing changes, the second password starts from the
        // same store.
        ZelkNetworkProxy::SetManualProxyInfo({1, QStringLiteral("other"), QStringLiteral("2"), QStringLiteral("v"), bad});
        const ProxyInfo info = ZelkNetworkProxy::GetManualProxyInfo();
        QCOMPARE(info.server, QStringLiteral("h"));
        QCOMPARE(info.port, QStringLiteral("1"));
        QCOMPARE(info.user, QStringLiteral("u"));
        QCOMPARE(info.type, 0);
        QCOMPARE(info.password, QStringLiteral("old"));
    }
}

// An invalid QVariant stands for a value that is not stored. The text "1" is read as the number,
// while the text "x" reads as 0 without a warning.
void TestNetworkProxy::getProxySettingRange_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("choice");
    QTest::addColumn<bool>("warns");
    QTest::newRow("missing") << QVariant() << 0 << false;
    QTest::newRow("2") << QVariant(2u) << 2 << false;
    QTest::newRow("3") << QVariant(3u) << 0 << true;
    QTest::newRow("-1 as DWORD") << QVariant(0xffffffffu) << 0 << true;
    QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << 1 << false;
    QTest::newRow("text junk") << QVariant(QStringLiteral("x")) << 0 << false;
}

void TestNetworkProxy::getProxySettingRange()
{
    QFETCH(QVariant, stored);
    QFETCH(int, choice);
    QFETCH(bool, warns);
    if (stored.isValid())
        QVERIFY(PlatformRegistry::setValue(options(), ZelkCommonConstants::UseProxy, stored));
    // Out of range reads as no proxy for every reader, with a warning each.
    const QRegularExpression warning(QStringLiteral("^Stored proxy choice -?\\d+ is not 0, 1 or 2"));
    // ignoreMessage() must come before the call that warns. It covers one message and fails the
    // test if that message does not appear, so it is set again for the second reader.
    if (warns)
        QTest::ignoreMessage(QtWarningMsg, warning);
    QCOMPARE(readProxySetting(), choice);
    if (warns)
        QTest::ignoreMessage(QtWarningMsg, warning);
    QCOMPARE(int(ZelkNetworkProxy::GetProxySetting()), choice);
}

void TestNetworkProxy::throughRealProxies_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("reaches");
    QTest::newRow("tinyproxy, Basic") << int(ProxyTypeHttp) << "right-pw" << true;
    QTest::newRow("tinyproxy, wrong password") << int(ProxyTypeHttp) << "wrong-pw" << false;
    QTest::newRow("microsocks, user and password") << int(ProxyTypeSocks5) << "right-pw" << true;
    QTest::newRow("microsocks, wrong password") << int(ProxyTypeSocks5) << "wrong-pw" << false;
}

// Fetches a page from a local web server through a proxy that asks for a user and password. Both
// proxy objects are declared, but only the one for the row's type is started.
void TestNetworkProxy::throughRealProxies()
{
    QFETCH(int, type);
    QFETCH(QString, password);
    QFETCH(bool, reaches);
    ZelkTestHttpServer web;
    QVERIFY(web.isListening());
    web.setReply("/hello", ZelkTestHttpServer::Reply::text(200, "through the proxy"));

    ZelkTest::TinyproxyServer tinyproxy;
    ZelkTest::MicrosocksServer microsocks;
    quint16 port = 0;
    if (type == ProxyTypeHttp) {
        QVERIFY(tinyproxy.start(QStringLiteral("proxyuser"), QStringLiteral("right-pw")));
        port = tinyproxy.port();
    } else {
        QVERIFY(microsocks.start(QStringLiteral("proxyuser"), QStringLiteral("right-pw")));
        port = microsocks.port();
    }
    // The choice and the proxy's data have to be stored before SetApplicationProxy(), which builds
    // the proxy from them.
    ZelkNetworkProxy::SetProxySetting(ProxySettingManual);
    ZelkNetworkProxy::SetManualProxyInfo({type, QStringLiteral("127.0.0.1"), QString::number(port),
                                          QStringLiteral("proxyuser"), password});
    ZelkNetworkProxy::SetApplicationProxy();

    // Qt never sends loopback targets through the application-wide proxy,
    // so the manager is given the installed proxy itself.
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::applicationProxy());
    // Without a proxy the manager would reach the local server directly, and the SOCKS row could
    // pass without testing anything; the port shows that the installed proxy is in use.
    QCOMPARE(manager.proxy().port(), port);
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(web.url(QStringLiteral("/hello")))));
    // Made after get() but still in time, because the reply finishes only once the event loop runs
    // inside wait().
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(ZelkTestHangMs));
    if (reaches) {
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("through the proxy"));
        // Through the proxy: tinyproxy adds its Via header; microsocks is
        // seen as a second connection the server cannot tell apart, so the
        // request count is what shows for both.
        QCOMPARE(web.requestsFor("/hello").size(), 1);
    } else {
        QVERIFY(reply->error() != QNetworkReply::NoError);
        // With a wrong password the proxy itself turns the request down, so the web server must
        // not have seen it.
        QCOMPARE(web.requestsFor("/hello").size(), 0);
    }
    if (type == ProxyTypeHttp && reaches)
        QVERIFY(web.requestsFor("/hello").at(0).hasHeader("Via"));
    delete reply;
}

ZELK_TEST_GUI_MAIN(TestNetworkProxy)
#include "tst_networkproxy.moc"
