/*
 * Tests how a proxy setting is turned into a server string and which source supplies it. The first
 * two tables feed plain strings to the URL parser and to the function that joins the environment
 * values. The last test goes through server() and changes the environment and the registry store
 * step by step, so each of its checks depends on what the earlier steps left behind.
 */
#include "Platform/PlatformRegistry.h"
#include "Platform/core/PlatformSystemProxy.h"
#include "ZelkTestEnvironment.h"

#include <QTest>


class TestSystemProxy : public QObject
{
    Q_OBJECT
private slots:
    void hostPortOfUrl_data();
    void hostPortOfUrl();
    void fromEnvironment_data();
    void fromEnvironment();
    void storeWinsOverEnvironment();
};

void TestSystemProxy::hostPortOfUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("hostPort");
    QTest::addColumn<bool>("socks");
    QTest::newRow("http url") << "http://proxy.lan:3128/" << "proxy.lan:3128" << false;
    QTest::newRow("bare host and port") << "10.0.0.1:8080" << "10.0.0.1:8080" << false;
    // The password itself holds an @, so the host begins after the last one: u:p@w@h:81 leaves
    // h:81.
    QTest::newRow("credentials dropped") << "http://u:p@w@h:81" << "h:81" << false;
    QTest::newRow("socks5h default port") << "socks5h://s" << "s:1080" << true;
    QTest::newRow("SOCKS upper case") << "SOCKS4://s:9" << "s:9" << true;
    QTest::newRow("port zero") << "http://h:0" << "" << false;
    QTest::newRow("port too big") << "http://h:70000" << "" << false;
    QTest::newRow("port not a number") << "http://h:x" << "" << false;
    QTest::newRow("ipv6 literal") << "http://[::1]:3128" << "" << false;
    QTest::newRow("empty host") << "http://:3128" << "" << false;
    // A semicolon or equals sign in the host could pass for another entry in a joined list such as
    // https=a:1;http=b:2, so the URL is refused.
    QTest::newRow("separator in host") << "a;http=b:1" << "" << false;
}

void TestSystemProxy::hostPortOfUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, hostPort);
    QFETCH(bool, socks);
    // Starts as the opposite of the expected value, so the comparison below passes only if the
    // call really writes the flag.
    bool isSocks = !socks;
    QCOMPARE(QString::fromStdString(PlatformSystemProxy::hostPortOfUrl(url.toStdString(), &isSocks)), hostPort);
    // The flag is checked only for an accepted URL; for a refused one its value is left open.
    if (!hostPort.isEmpty())
        QCOMPARE(isSocks, socks);
}

void TestSystemProxy::fromEnvironment_data()
{
    QTest::addColumn<QString>("https");
    QTest::addColumn<QString>("http");
    QTest::addColumn<QString>("all");
    QTest::addColumn<QString>("server");
    QTest::newRow("none") << "" << "" << "" << "";
    QTest::newRow("all three") << "http://a:1" << "http://b:2" << "socks5://c:3" << "https=a:1;http=b:2;socks=c:3";
    // The value for all schemes fills only the http entry here; no https entry appears.
    QTest::newRow("all_proxy over http") << "" << "" << "http://c:3" << "http=c:3";
    QTest::newRow("http wins over all") << "" << "http://b:2" << "http://c:3" << "http=b:2";
    // The scheme of the URL decides the entry's name, not the variable it came from: a SOCKS URL
    // in the https value becomes socks=s:1.
    QTest::newRow("socks in https_proxy") << "socks5://s:1" << "http://b:2" << "" << "socks=s:1;http=b:2";
    QTest::newRow("broken entry skipped") << "http://a:x" << "http://b:2" << "" << "http=b:2";
}

void TestSystemProxy::fromEnvironment()
{
    QFETCH(QString, https);
    QFETCH(QString, http);
    QFETCH(QString, all);
    QFETCH(QString, server);
    // Named arrays keep the bytes alive while the call uses their raw pointers.
    const QByteArray a = https.toUtf8(), b = http.toUtf8(), c = all.toUtf8();
    QCOMPARE(QString::fromStdString(PlatformSystemProxy::fromEnvironment(a.constData(), b.constData(), c.constData())),
             server);
}

void TestSystemProxy::storeWinsOverEnvironment()
{
    ZelkTestEnvironment env;
    const QString key = QString::fromLatin1(PlatformSystemProxy::InternetSettingsPath);
    // Baseline: with neither source naming a proxy, the answer is empty.
    QCOMPARE(QString::fromStdString(PlatformSystemProxy::server()), QString());

    env.setEnv("HTTP_PROXY", "http://upper:1");
    QCOMPARE(QString::fromStdString(PlatformSystemProxy::server()), QStringLiteral("http=upper:1"));
    // The upper case variable is still set, so this shows that the lower case one wins.
    env.setEnv("http_proxy", "http://lower:2");
    QCOMPARE(QString::fromStdString(PlatformSystemProxy::server()), QStringLiteral("http=lower:2"));

    // The store names a proxy only while it is enabled.
    QVERIFY(PlatformRegistry::setString(key, QStringLiteral("ProxyServer"), QStringLiteral("ftp=f:21;h:8080")));
    QVERIFY(PlatformRegistry::setDWord(key, QStringLiteral("ProxyEnable"), 0));
    QCOMPARE(QString::fromStdString(PlatformSystemProxy::server()), QStringLiteral("http=lower:2"));
    QVERIFY(PlatformRegistry::setDWord(key, QStringLiteral("ProxyEnable"), 1));
    QCOMPARE(QString::fromStdString(PlatformSystemProxy::server()), QStringLiteral("ftp=f:21;h:8080"));
    // ProxyEnable is still 1 here, so an empty server text alone is enough to fall back to the
    // environment.
    QVERIFY(PlatformRegistry::setString(key, QStringLiteral("ProxyServer"), QString()));
    QCOMPARE(QString::fromStdString(PlatformSystemProxy::server()), QStringLiteral("http=lower:2"));
}

ZELK_TEST_MAIN(TestSystemProxy)
#include "tst_systemproxy.moc"
