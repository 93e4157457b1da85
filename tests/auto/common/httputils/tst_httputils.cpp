/*
 * Drives ZelkHttpUtils against a local HTTP server and checks both sides: the body, error code and
 * cookies the caller gets, and the requests the server recorded. initTestCase writes an account
 * file and loads the login library that supplies the token. init then restores the signing key,
 * the configuration and the signed-in state before each row, so a test may change them freely.
 * Nearly all tests create their own server, so the recorded requests are theirs alone. The last
 * test checks the server itself, since the others depend on it reading whole requests.
 */
#include "Platform/PlatformCodec.h"
#include "Platform/PlatformRegistry.h"
#include "Interfaces/VekLoginExports.h"
#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "Common/system/ZelkConfigIni.h"
#include "Base/ZelkConstants.h"
#include "Common/http/ZelkHttpUtils.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestHttpServer.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include <memory>
#include <vector>

using Reply = ZelkTestHttpServer::Reply;
using CookieMap = ZelkHttpUtils::CookieMap;

// One path and the answer the server gives for it. In a list of routes the first one is where the
// status test starts; the rest are reached through redirects.
struct Route
{
    QByteArray path;
    Reply reply;
};
using Routes = QList<Route>;
// Lets a list of routes be a column of a test table. The macro has to stand at global scope,
// outside the anonymous namespace below.
Q_DECLARE_METATYPE(Routes)

namespace {

// 32 hexadecimal digits give 16 bytes, an AES-128 key; the initialisation vector has the same
// length, one AES block.
const QByteArray TestKeyHex = "00112233445566778899aabbccddeeff";
const QByteArray TestIvHex = "0f0e0d0c0b0a09080706050403020100";
// Contains Chinese characters, so comparisons also show that the header carries UTF-8.
const QString Token = QStringLiteral("tok-测试-42");

// Undoes the signature independently of the code under test. A wrong key or vector normally ends
// in bad padding, which throws, and the marker returned then can never equal a nonce.
QByteArray decrypt(const QByteArray &cipher, const QByteArray &keyHex, const QByteArray &ivHex)
{
    const QByteArray key = QByteArray::fromHex(keyHex);
    const QByteArray iv = QByteArray::fromHex(ivHex);
    std::string plain;
    try {
        CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption dec(
            reinterpret_cast<const CryptoPP::byte *>(key.constData()), size_t(key.size()),
            reinterpret_cast<const CryptoPP::byte *>(iv.constData()));
        // The source owns the filter, and the filter owns the sink, so the two objects made with
        // new are freed with it. The argument true pumps the whole input at once, so plain is
        // complete when the statement ends.
        CryptoPP::StringSource(reinterpret_cast<const CryptoPP::byte *>(cipher.constData()), size_t(cipher.size()),
                               true, new CryptoPP::StreamTransformationFilter(dec, new CryptoPP::StringSink(plain)));
    } catch (const CryptoPP::Exception &) {
        return QByteArray("<does not decrypt>");
    }
    return QByteArray(plain.data(), int(plain.size()));
}

void writeConfig(const QByteArray &text)
{
    QFile f(ZelkConfigIni::filePath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Takes the reply by value, so a reply shared between rows is not changed by the added cookie.
Reply withCookie(Reply r, const QByteArray &cookie)
{
    r.headers.append({"Set-Cookie", cookie});
    return r;
}

} // namespace

class TestHttpUtils : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void signature_data();
    void signature();
    void guidText();
    void freshNonceEveryRequest();
    void tokenEmptyWhenSignedOut();
    void status_data();
    void status();
    void postRedirectedToGetWithCookies();
    void methodAfterRedirect_data();
    void methodAfterRedirect();
    void credentialsStayWithTheFirstSite_data();
    void credentialsStayWithTheFirstSite();
    void methods_data();
    void methods();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void bodyDecoding_data();
    void bodyDecoding();
    void timeoutRule_data();
    void timeoutRule();
    void timeoutFromConfig();
    void silentServerTimesOut_data();
    void silentServerTimesOut();
    void sameMapSendsNoCookies();
    void threadsCallAtOnce();
    void testServerWaitsForTheWholeRequest_data();
    void testServerWaitsForTheWholeRequest();

private:
    // Obtained once from the login library and shared by the tests; it is not deleted here.
    VekLoginIntf *m_login = nullptr;
};

void TestHttpUtils::initTestCase()
{
    QFile account(QDir::current().filePath(QStringLiteral("account.json")));
    QVERIFY(account.open(QIODevice::WriteOnly));
    account.write(QStringLiteral(R"({"account":"lina","name":"李娜","loginCode":"lina","token":"%1",
        "companies":[{"id":"C9","name":"测试公司"}]})").arg(Token).toUtf8());
    // Closing flushes the text to disk before the library can read it.
    account.close();
    // Set before the library is resolved, so the account is in place whenever the library looks
    // for it.
    qputenv("ZELK_LOGIN_ACCOUNT", QFile::encodeName(account.fileName()));

    const QString path = VekLoginLibrary::cachedDllPath();
    QVERIFY2(!path.isEmpty(), "the login stand-in is not beside the test program");
    // The static resolve() loads the library and looks up the function in one step; it gives null
    // if either fails.
    auto getLogin = reinterpret_cast<VekGetLoginIntfFunc>(QLibrary::resolve(path, VekLoginExports::GetLoginIntf));
    QVERIFY(getLogin);
    m_login = getLogin();
    QVERIFY(m_login);
}

// Qt Test calls this before each data row, not just once for each slot.
void TestHttpUtils::init()
{
    PlatformRegistry::setString(ZelkRequestSignSettings::KeyPath, ZelkRequestSignSettings::KeyValue,
                                QString::fromLatin1(TestKeyHex));
    PlatformRegistry::setString(ZelkRequestSignSettings::KeyPath, ZelkRequestSignSettings::IvValue,
                                QString::fromLatin1(TestIvHex));
    // Without the file the time-out is back at its default of 30 seconds.
    QFile::remove(ZelkConfigIni::filePath());
    // Needed because tokenEmptyWhenSignedOut leaves the account signed out.
    if (m_login->loginState() != VekLoginIntf::Online)
        m_login->login();
    QCOMPARE(m_login->loginState(), int(VekLoginIntf::Online));
}

// The first two columns are what gets stored, the last two the key and vector that must then
// decrypt the signature. A bad setting shows up as a default in the latter.
void TestHttpUtils::signature_data()
{
    QTest::addColumn<QString>("keySetting");
    QTest::addColumn<QString>("ivSetting");
    QTest::addColumn<QByteArray>("keyHex");
    QTest::addColumn<QByteArray>("ivHex");

    QTest::newRow("test pair") << QString::fromLatin1(TestKeyHex) << QString::fromLatin1(TestIvHex) << TestKeyHex
                               << TestIvHex;
    // Expects the same bytes as the lower-case row, so the case of the digits must not matter.
    QTest::newRow("upper-case digits") << QString::fromLatin1(TestKeyHex.toUpper())
                                       << QString::fromLatin1(TestIvHex.toUpper()) << TestKeyHex << TestIvHex;
    QTest::newRow("unset: defaults") << QString() << QString() << ZelkRequestSignSettings::DefaultKeyHex.toLatin1()
                                     << ZelkRequestSignSettings::DefaultIvHex.toLatin1();
    // Four digits are 2 bytes instead of 16, so the default key is used. The vector is still the
    // stored one: each setting is judged by itself.
    QTest::newRow("too short: default") << QStringLiteral("0011") << QString::fromLatin1(TestIvHex)
                                        << ZelkRequestSignSettings::DefaultKeyHex.toLatin1() << TestIvHex;
    // This vector has the right length of 32 characters, so it is the two letters at its start
    // that must be noticed.
    QTest::newRow("not hexadecimal: default")
        << QString::fromLatin1(TestKeyHex) << QStringLiteral("zz0e0d0c0b0a09080706050403020100") << TestKeyHex
        << ZelkRequestSignSettings::DefaultIvHex.toLatin1();
}

void TestHttpUtils::signature()
{
    QFETCH(QString, keySetting);
    QFETCH(QString, ivSetting);
    QFETCH(QByteArray, keyHex);
    QFETCH(QByteArray, ivHex);
    // init() has just stored the test pair; without the removal, the row for unset values would
    // still find it.
    PlatformRegistry::removeValue(ZelkRequestSignSettings::KeyPath, ZelkRequestSignSettings::KeyValue);
    PlatformRegistry::removeValue(ZelkRequestSignSettings::KeyPath, ZelkRequestSignSettings::IvValue);
    if (!keySetting.isEmpty())
        PlatformRegistry::setString(ZelkRequestSignSettings::KeyPath, ZelkRequestSignSettings::KeyValue, keySetting);
    if (!ivSetting.isEmpty())
        PlatformRegistry::setString(ZelkRequestSignSettings::KeyPath, ZelkRequestSignSettings::IvValue, ivSetting);

    ZelkTestHttpServer server;
    QVERIFY(server.isListening());
    server.setReply("/sign", Reply::text(200, "ok"));
    // Starts at a value no success would give, so the 0 below must have been written by the call.
    int error = 99;
    CookieMap received;
    QCOMPARE(ZelkHttpUtils::get(server.url("/sign"), {}, &received, &error), QStringLiteral("ok"));
    QCOMPARE(error, 0);

    const auto requests = server.requests();
    QCOMPARE(requests.size(), 1);
    const auto &r = requests.first();
    const QByteArray nonce = r.header("nonce");
    const QByteArray sign = r.header("sign");
    QVERIFY2(QRegularExpression(QStringLiteral(
                 "^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"))
                 .match(QString::fromLatin1(nonce))
                 .hasMatch(),
             nonce.constData());
    // The nonce has 38 characters; padding fills them up to 48 bytes, three AES blocks, and Base64
    // turns 48 bytes into 64 characters.
    QCOMPARE(sign.size(), 64);
    // The signature is the encrypted nonce itself, braces included, so decrypting it must give
    // back the other header.
    QCOMPARE(decrypt(QByteArray::fromBase64(sign), keyHex, ivHex), nonce);
    QCOMPARE(QString::fromUtf8(r.header("token")), Token);
    QCOMPARE(QString::fromUtf8(r.header("User-Agent")), ZelkUserAgent);

    // The three headers in their order.
    QList<QByteArray> order;
    // Walks the headers as received. The comparison is by exact lower-case name, and a header sent
    // twice would appear twice and fail as well.
    for (const auto &h : r.headers) {
        if (h.first == "nonce" || h.first == "sign" || h.first == "token")
            order.append(h.first);
    }
    QCOMPARE(order, (QList<QByteArray>{"nonce", "sign", "token"}));
}

void TestHttpUtils::guidText()
{
    // The small numbers check the zero padding: 0xabcd must come out as 0000ABCD and 0xef as 00EF,
    // in capitals.
    const QUuid guid(0x0000abcd, 0x00ef, 0x0001, 0x02, 0xa3, 0x04, 0x05, 0x06, 0x07, 0xb8, 0xff);
    QCOMPARE(guidToText(guid), QByteArray("{0000ABCD-00EF-0001-02A3-04050607B8FF}"));
    // 32 digits, 4 hyphens and 2 braces make 38 characters.
    QCOMPARE(guidToText(QUuid::createUuid()).size(), 38);
}

void TestHttpUtils::freshNonceEveryRequest()
{
    ZelkTestHttpServer server;
    server.setReply("/n", Reply::text(200, "ok"));
    int error = 0;
    ZelkHttpUtils::get(server.url("/n"), {}, nullptr, &error);
    QCOMPARE(error, 0);
    ZelkHttpUtils::get(server.url("/n"), {}, nullptr, &error);
    QCOMPARE(error, 0);
    const auto requests = server.requests();
    QCOMPARE(requests.size(), 2);
    // The key and vector are the same for both requests, so the signatures differ because the
    // nonces do.
    QVERIFY(requests[0].header("nonce") != requests[1].header("nonce"));
    QVERIFY(requests[0].header("sign") != requests[1].header("sign"));
}

void TestHttpUtils::tokenEmptyWhenSignedOut()
{
    m_login->logout();
    ZelkTestHttpServer server;
    server.setReply("/t", Reply::text(200, "ok"));
    int error = 0;
    ZelkHttpUtils::get(server.url("/t"), {}, nullptr, &error);
    QCOMPARE(error, 0);
    // value(0) gives an empty request when none arrived, so a missing request fails the checks
    // below instead of reading past the end.
    const auto r = server.requests().value(0);
    // Signed out, the header is still sent, with an empty value; the signature does not depend on
    // the login.
    QVERIFY(r.hasHeader("token"));
    QVERIFY(r.header("token").isEmpty());
    QCOMPARE(r.header("sign").size(), 64);
}

void TestHttpUtils::status_data()
{
    QTest::addColumn<Routes>("routes");
    QTest::addColumn<int>("expectedError");
    QTest::addColumn<QString>("expectedBody");
    QTest::addColumn<QList<QByteArray>>("expectedPaths");

    const Reply done = Reply::text(200, "done");
    // Builds the given number of redirects followed by a final page: chain(5) makes /r0 to /r4
    // redirect and /r5 answer.
    auto chain = [&](int hops) {
        Routes routes;
        for (int i = 0; i < hops; ++i)
            routes.append({"/r" + QByteArray::number(i), Reply::redirect(302, "/r" + QByteArray::number(i + 1))});
        routes.append({"/r" + QByteArray::number(hops), done});
        return routes;
    };
    // The paths asked when the whole chain is followed: five hops mean six requests, /r0 to /r5.
    auto chainPaths = [](int hops) {
        QList<QByteArray> paths;
        for (int i = 0; i <= hops; ++i)
            paths.append("/r" + QByteArray::number(i));
        return paths;
    };

    QTest::newRow("200") << Routes{{"/r0", done}} << 0 << "done" << QList<QByteArray>{"/r0"};
    // A 300 ms delay is far below the 30 seconds that apply without a configuration file.
    Reply slow = done;
    slow.delayMs = 300;
    QTest::newRow("slow answer within the time-out") << Routes{{"/r0", slow}} << 0 << "done"
                                                     << QList<QByteArray>{"/r0"};
    QTest::newRow("201") << Routes{{"/r0", Reply::text(201, "made")}} << 0 << "made" << QList<QByteArray>{"/r0"};
    QTest::newRow("204 empty") << Routes{{"/r0", Reply::text(204, "", "")}} << 0 << "" << QList<QByteArray>{"/r0"};
    // Although it lies in the 3xx range, 304 counts as a plain success with an empty body.
    QTest::newRow("304 not followed") << Routes{{"/r0", Reply::text(304, "", "")}} << 0 << ""
                                      << QList<QByteArray>{"/r0"};
    // On an error the body is dropped: the text sent with the 404 must not reach the caller.
    QTest::newRow("404") << Routes{{"/r0", Reply::text(404, "gone")}} << int(QNetworkReply::ContentNotFoundError)
                         << "" << QList<QByteArray>{"/r0"};
    QTest::newRow("500") << Routes{{"/r0", Reply::text(500, "boom")}}
                         << int(QNetworkReply::InternalServerError) << "" << QList<QByteArray>{"/r0"};
    for (int status : {301, 302, 303, 307, 308}) {
        QTest::addRow("%d followed", status)
            << Routes{{"/r0", Reply::redirect(status, "/r1")}, {"/r1", done}} << 0 << "done"
            << QList<QByteArray>{"/r0", "/r1"};
    }
    // The target is resolved against the folder of the redirecting page, so next becomes /a/next.
    QTest::newRow("relative Location") << Routes{{"/a/r0", Reply::redirect(302, "next?x=1")}, {"/a/next", done}}
                                       << 0 << "done" << QList<QByteArray>{"/a/r0", "/a/next"};
    QTest::newRow("five redirects") << chain(5) << 0 << "done" << chainPaths(5);
    // The fifth redirect still leads to /r5. Its answer would be the sixth, so /r6 is never asked
    // and the paths are those of five hops.
    QTest::newRow("six redirects") << chain(6) << int(ZelkHttpUtils::TooManyRedirects) << "" << chainPaths(5);
    // A page already visited ends the chain at once: two requests go out, and the limit of five is
    // not used up first.
    QTest::newRow("loop") << Routes{{"/r0", Reply::redirect(302, "/r1")}, {"/r1", Reply::redirect(302, "/r0")}}
                          << int(ZelkHttpUtils::TooManyRedirects) << "" << QList<QByteArray>{"/r0", "/r1"};
    // Even the first repetition is refused, so the server sees a single request.
    QTest::newRow("to itself") << Routes{{"/r0", Reply::redirect(307, "/r0")}}
                               << int(ZelkHttpUtils::TooManyRedirects) << "" << QList<QByteArray>{"/r0"};
    QTest::newRow("followed request fails")
        << Routes{{"/r0", Reply::redirect(302, "/r1")}, {"/r1", Reply::text(404, "gone")}}
        << int(QNetworkReply::ContentNotFoundError) << "" << QList<QByteArray>{"/r0", "/r1"};
    // A redirect status with no target at all, which has its own error code instead of being taken
    // as a final answer.
    Reply noLocation;
    noLocation.status = 302;
    QTest::newRow("302 without Location") << Routes{{"/r0", noLocation}} << int(ZelkHttpUtils::BadRedirect) << ""
                                          << QList<QByteArray>{"/r0"};
    // A server must not be able to lead the client to a file on this machine; the redirect is
    // refused without opening it.
    QTest::newRow("redirect to a local file")
        << Routes{{"/r0", Reply::redirect(302, "file:///etc/hostname")}} << int(ZelkHttpUtils::BadRedirect) << ""
        << QList<QByteArray>{"/r0"};
}

void TestHttpUtils::status()
{
    QFETCH(Routes, routes);
    QFETCH(int, expectedError);
    QFETCH(QString, expectedBody);
    QFETCH(QList<QByteArray>, expectedPaths);

    ZelkTestHttpServer server;
    for (const Route &r : routes)
        server.setReply(r.path, r.reply);
    int error = 12345;
    const QString body = ZelkHttpUtils::get(server.url(QString::fromLatin1(routes.first().path)), {}, nullptr, &error);
    QCOMPARE(error, expectedError);
    QCOMPARE(body, expectedBody);
    // Lists the paths in the order the requests came, so a wrong sequence fails as well as a wrong
    // number.
    QList<QByteArray> paths;
    for (const auto &r : server.requests())
        paths.append(r.path());
    QCOMPARE(paths, expectedPaths);
}

void TestHttpUtils::postRedirectedToGetWithCookies()
{
    ZelkTestHttpServer server;
    server.setReply("/login", withCookie(Reply::redirect(302, "/home"), "sid=abc123; Path=/"));
    server.setReply("/home", withCookie(Reply::text(200, "welcome"), "theme=dark; Path=/"));

    // The old entry checks that the map is emptied and not merely added to.
    CookieMap received{{"stale", "x"}};
    int error = -99;
    const QString body = ZelkHttpUtils::post(server.url("/login"), "user=lina", QString(),
                                             {{"lang", "zh"}, {"empty", ""}}, &received, &error);
    QCOMPARE(error, 0);
    QCOMPARE(body, QStringLiteral("welcome"));
    // Cookies from both answers are returned, the one set on the redirect and the one set on the
    // final page.
    QCOMPARE(received, (CookieMap{{"sid", "abc123"}, {"theme", "dark"}}));

    const auto requests = server.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].method, QByteArray("POST"));
    QCOMPARE(requests[0].body, QByteArray("user=lina"));
    QCOMPARE(requests[0].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // The cookie with an empty value is left out of the header.
    QCOMPARE(requests[0].header("Cookie"), QByteArray("lang=zh"));
    QCOMPARE(requests[1].method, QByteArray("GET"));
    QVERIFY(requests[1].body.isEmpty());
    // The followed request carries the cookie the first answer set, but not the caller's own lang
    // cookie.
    QCOMPARE(requests[1].header("Cookie"), QByteArray("sid=abc123"));
    QCOMPARE(QString::fromUtf8(requests[1].header("token")), Token);
    // Each hop is signed anew, so the nonce of the first request must not be used again.
    QVERIFY(requests[1].header("nonce") != requests[0].header("nonce"));
}

// The method column holds the codes of ZelkHttpUtils::send; methods_data shows them as 0 GET, 1
// POST, 2 PUT and 3 DELETE.
void TestHttpUtils::methodAfterRedirect_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("method");
    QTest::addColumn<QByteArray>("expectedMethod");
    QTest::addColumn<QByteArray>("expectedBody");

    // These three turn a POST into a GET and drop its body.
    for (int status : {301, 302, 303})
        QTest::addRow("%d after POST", status) << status << 1 << QByteArray("GET") << QByteArray();
    QTest::newRow("303 after PUT") << 303 << 2 << QByteArray("GET") << QByteArray();
    // These two repeat the request unchanged, with both method and body.
    for (int status : {307, 308}) {
        QTest::addRow("%d after POST", status) << status << 1 << QByteArray("POST") << QByteArray("k=v");
        QTest::addRow("%d after PUT", status) << status << 2 << QByteArray("PUT") << QByteArray("k=v");
    }
}

void TestHttpUtils::methodAfterRedirect()
{
    QFETCH(int, status);
    QFETCH(int, method);
    QFETCH(QByteArray, expectedMethod);
    QFETCH(QByteArray, expectedBody);

    ZelkTestHttpServer server;
    server.setReply("/from", Reply::redirect(status, "/to"));
    server.setReply("/to", Reply::text(200, "there"));
    int error = -99;
    // The same body is passed in each row; expectedBody tells whether it survives the redirect.
    QCOMPARE(ZelkHttpUtils::send(server.url("/from"), {}, nullptr, method, "k=v", QString(), &error),
             QStringLiteral("there"));
    QCOMPARE(error, 0);
    const auto followed = server.requestsFor("/to");
    QCOMPARE(followed.size(), 1);
    QCOMPARE(followed[0].method, expectedMethod);
    QCOMPARE(followed[0].body, expectedBody);
}

// A site is host and port together: the second row keeps the host and still counts as another site
// because the port differs.
void TestHttpUtils::credentialsStayWithTheFirstSite_data()
{
    QTest::addColumn<QString>("otherAddress");
    QTest::newRow("other host") << QStringLiteral("127.0.0.2");
    QTest::newRow("same host, other port") << QStringLiteral("127.0.0.1");
}

void TestHttpUtils::credentialsStayWithTheFirstSite()
{
    QFETCH(QString, otherAddress);
    ZelkTestHttpServer first;
    ZelkTestHttpServer other{QHostAddress(otherAddress)};
    QVERIFY(other.isListening());
    // first -> other -> back to first.
    first.setReply("/a", withCookie(Reply::redirect(302, other.url("/b").toUtf8()), "sid=s1; Path=/"));
    other.setReply("/b", Reply::redirect(302, first.url("/c").toUtf8()));
    first.setReply("/c", Reply::text(200, "back"));

    int error = -99;
    QCOMPARE(ZelkHttpUtils::get(first.url("/a"), {{"lang", "zh"}}, nullptr, &error), QStringLiteral("back"));
    QCOMPARE(error, 0);

    const auto away = other.requests();
    QCOMPARE(away.size(), 1);
    // The token, the signature pair and the cookies are withheld from the other site, while the
    // user agent still goes along.
    for (const QByteArray name : {"token", "nonce", "sign", "Cookie"})
        QVERIFY2(!away[0].hasHeader(name), name.constData());
    QCOMPARE(QString::fromUtf8(away[0].header("User-Agent")), ZelkUserAgent);

    const auto home = first.requests();
    // The first server sees /a and later /c, so index 1 is the request made after coming back,
    // which is signed and carries the token again.
    QCOMPARE(home.size(), 2);
    QCOMPARE(QString::fromUtf8(home[1].header("token")), Token);
    QCOMPARE(home[1].header("sign").size(), 64);
}

// An empty contentType asks for the default: form encoding for a POST, and no header at all for
// the GET and DELETE rows.
void TestHttpUtils::methods_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QByteArray>("expectedMethod");
    QTest::addColumn<QByteArray>("expectedContentType");

    QTest::newRow("get") << 0 << QByteArray() << QString() << QByteArray("GET") << QByteArray();
    QTest::newRow("post, default type") << 1 << QByteArray("a=1&b=2") << QString() << QByteArray("POST")
                                        << QByteArray("application/x-www-form-urlencoded");
    QTest::newRow("post json") << 1 << QByteArray(R"({"a":1})") << QStringLiteral("application/json")
                               << QByteArray("POST") << QByteArray("application/json");
    QTest::newRow("put") << 2 << QByteArray("x") << QStringLiteral("text/plain") << QByteArray("PUT")
                         << QByteArray("text/plain");
    QTest::newRow("delete") << 3 << QByteArray() << QString() << QByteArray("DELETE") << QByteArray();
}

void TestHttpUtils::methods()
{
    QFETCH(int, method);
    QFETCH(QByteArray, body);
    QFETCH(QString, contentType);
    QFETCH(QByteArray, expectedMethod);
    QFETCH(QByteArray, expectedContentType);

    ZelkTestHttpServer server;
    server.setReply("/m", Reply::text(200, "ok"));
    int error = -99;
    CookieMap received;
    QCOMPARE(ZelkHttpUtils::send(server.url("/m"), {}, &received, method, body, contentType, &error),
             QStringLiteral("ok"));
    QCOMPARE(error, 0);
    const auto r = server.requests().value(0);
    QCOMPARE(r.method, expectedMethod);
    QCOMPARE(r.body, body);
    QCOMPARE(r.header("Content-Type"), expectedContentType);
    QCOMPARE(r.header("sign").size(), 64);

    // getOrPost takes a bool, so it can stand for codes 0 and 1 alone. The recorded requests are
    // cleared first, so that value(0) is the new one.
    if (method <= 1) {
        server.clearRequests();
        ZelkHttpUtils::getOrPost(server.url("/m"), {}, &received, method == 1, body, contentType, &error);
        QCOMPARE(error, 0);
        QCOMPARE(server.requests().value(0).method, expectedMethod);
    }
}

void TestHttpUtils::refusedBeforeSending_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("expectedError");

    QTest::newRow("empty URL") << QString() << 0 << int(ZelkHttpUtils::InvalidUrl);
    // The bracket of the IPv6 address is never closed, so the text cannot be parsed as a URL.
    QTest::newRow("broken URL") << QStringLiteral("http://[::1") << 0 << int(ZelkHttpUtils::InvalidUrl);
    QTest::newRow("method 4") << QStringLiteral("/x") << 4 << int(ZelkHttpUtils::InvalidMethod);
    QTest::newRow("method -1") << QStringLiteral("/x") << -1 << int(ZelkHttpUtils::InvalidMethod);
}

void TestHttpUtils::refusedBeforeSending()
{
    QFETCH(QString, path);
    QFETCH(int, method);
    QFETCH(int, expectedError);
    ZelkTestHttpServer server;
    // Any path would get a good answer, so a request that slipped out would be recorded and caught
    // by the last check.
    server.setDefaultReply(Reply::text(200, "should not be asked"));
    // Rows starting with a slash get the address of the server; the bad URLs are passed on
    // untouched.
    const QString url = path.startsWith(QLatin1Char('/')) ? server.url(path) : path;

    int error = 0;
    QVERIFY(ZelkHttpUtils::send(url, {}, nullptr, method, "b", QString(), &error).isEmpty());
    QCOMPARE(error, expectedError);
    // Reset, so the code left by send() cannot pass for the result of request().
    error = 0;
    QVERIFY(ZelkHttpUtils::request(url, "b", QString(), method, {}, nullptr, &error).isEmpty());
    QCOMPARE(error, expectedError);
    QVERIFY(server.requests().isEmpty());
}

// UTF-8 is used when the content type names it, in either case of letters; anything else,
// including no header at all, is read as GBK.
void TestHttpUtils::bodyDecoding_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("bytes");

    const QString text = QStringLiteral("工程造价 ok");
    QTest::newRow("utf-8") << QByteArray("application/json; charset=utf-8") << text.toUtf8();
    QTest::newRow("UTF-8 in capitals") << QByteArray("text/html; CHARSET=UTF-8") << text.toUtf8();
    QTest::newRow("no charset: GBK") << QByteArray("text/plain") << PlatformCodec::toGbk(text);
    QTest::newRow("no content type: GBK") << QByteArray() << PlatformCodec::toGbk(text);
    // GBK contains the GB2312 characters, so text labelled this way decodes the same.
    QTest::newRow("other charset: GBK") << QByteArray("text/plain; charset=gb2312") << PlatformCodec::toGbk(text);
}

void TestHttpUtils::bodyDecoding()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, bytes);
    ZelkTestHttpServer server;
    server.setReply("/body", Reply::text(200, bytes, contentType));
    int error = -99;
    QCOMPARE(ZelkHttpUtils::get(server.url("/body"), {}, nullptr, &error), QStringLiteral("工程造价 ok"));
    QCOMPARE(error, 0);
}

// Values from 3 upwards are taken as seconds; smaller ones and text that is no number give 30.
void TestHttpUtils::timeoutRule_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("seconds");
    QTest::newRow("2 is too short") << "2" << 30;
    QTest::newRow("3") << "3" << 3;
    QTest::newRow("45 with spaces") << " 45 " << 45;
    QTest::newRow("0") << "0" << 30;
    QTest::newRow("negative") << "-10" << 30;
    QTest::newRow("not a number") << "soon" << 30;
    QTest::newRow("empty") << "" << 30;
}

void TestHttpUtils::timeoutRule()
{
    QFETCH(QString, setting);
    QFETCH(int, seconds);
    QCOMPARE(ZelkHttpUtils::timeoutSeconds(setting), seconds);
}

void TestHttpUtils::timeoutFromConfig()
{
    // init() has removed the file, so this is the value without any configuration.
    QCOMPARE(ZelkHttpUtils::serverTimeoutSeconds(), 30);
    // The three texts written here are 26, 27 and 24 bytes long, so each differs in size from the
    // one before it.
    writeConfig("[Network]\nServerTimeout=7\n");
    QCOMPARE(ZelkHttpUtils::serverTimeoutSeconds(), 7);
    // Each write changes the file's size: the settings cache notices a
    // change by size and time.
    writeConfig("[Network]\nServerTimeout=02\n");
    // 02 reads as 2, which is below the minimum of 3.
    QCOMPARE(ZelkHttpUtils::serverTimeoutSeconds(), 30);
    // The key is looked up in the Network section; the same key elsewhere has no effect.
    writeConfig("[Other]\nServerTimeout=9\n");
    QCOMPARE(ZelkHttpUtils::serverTimeoutSeconds(), 30);
}

void TestHttpUtils::silentServerTimesOut_data()
{
    QTest::addColumn<Routes>("routes");
    QTest::newRow("silent") << Routes{{"/x", Reply::silence()}};
    // The first answer comes at once and the second never does, so the time-out must also cover
    // the followed request.
    QTest::newRow("followed request silent")
        << Routes{{"/x", Reply::redirect(302, "/quiet")}, {"/quiet", Reply::silence()}};
}

void TestHttpUtils::silentServerTimesOut()
{
    QFETCH(Routes, routes);
    // Three seconds is the shortest setting that is accepted, which keeps the wait short.
    writeConfig("[Network]\nServerTimeout=3\n");
    ZelkTestHttpServer server;
    for (const Route &r : routes)
        server.setReply(r.path, r.reply);
    int error = 0;
    QVERIFY(ZelkHttpUtils::get(server.url("/x"), {}, nullptr, &error).isEmpty());
    QCOMPARE(error, int(ZelkHttpUtils::TimedOut));
    // One request for each route: a time-out must not lead to another try.
    QCOMPARE(server.requests().size(), routes.size());
}

void TestHttpUtils::sameMapSendsNoCookies()
{
    // The received map is emptied before sending, so a caller passing one
    // map for both sends nothing and gets back only what the answer set.
    ZelkTestHttpServer server;
    server.setReply("/c", withCookie(Reply::text(200, "ok"), "sid=new; Path=/"));
    CookieMap cookies{{"sid", "old"}, {"lang", "zh"}};
    int error = -99;
    QCOMPARE(ZelkHttpUtils::get(server.url("/c"), cookies, &cookies, &error), QStringLiteral("ok"));
    QCOMPARE(error, 0);
    // Both old cookies are gone before the request is built, so no Cookie header is sent at all.
    QVERIFY(!server.requests().value(0).hasHeader("Cookie"));
    QCOMPARE(cookies, (CookieMap{{"sid", "new"}}));
}

void TestHttpUtils::threadsCallAtOnce()
{
    // Each call has its own manager and jar: answers and cookies never cross.
    ZelkTestHttpServer server;
    constexpr int Threads = 6;
    for (int i = 0; i < Threads; ++i) {
        const QByteArray n = QByteArray::number(i);
        server.setReply("/t" + n, withCookie(Reply::text(200, "body" + n), "who=" + n + "; Path=/"));
    }
    // The lists get their full size before any thread starts. Each thread then writes to its own
    // element, so no lock is needed and nothing moves in memory.
    QVector<QString> bodies(Threads);
    QVector<CookieMap> cookies(Threads);
    QVector<int> errors(Threads, -99);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < Threads; ++i) {
        // i is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back(QThread::create([&, i] {
            bodies[i] = ZelkHttpUtils::get(server.url(QStringLiteral("/t%1").arg(i)), {}, &cookies[i], &errors[i]);
        }));
        threads.back()->start();
    }
    // Waiting for each thread comes before reading the results, which would otherwise be read
    // while still being written.
    for (auto &t : threads)
        QVERIFY(t->wait(60000));
    for (int i = 0; i < Threads; ++i) {
        QCOMPARE(errors[i], 0);
        QCOMPARE(bodies[i], QStringLiteral("body%1").arg(i));
        QCOMPARE(cookies[i], (CookieMap{{"who", QString::number(i)}}));
    }
    // Six calls must make exactly six requests, with no repeats.
    QCOMPARE(server.requests().size(), Threads);
    for (const auto &r : server.requests())
        QCOMPARE(QString::fromUtf8(r.header("token")), Token);
}

// Each row cuts the same request into two pieces at another place, to show that the server does
// not answer a part of it.
void TestHttpUtils::testServerWaitsForTheWholeRequest_data()
{
    QTest::addColumn<int>("splitAt");
    const QByteArray request = "POST /split HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello";
    // Cuts after "POST /", in the middle of the path.
    QTest::newRow("inside the request line") << 6;
    QTest::newRow("inside a header") << int(request.indexOf("Content-Length") + 4);
    // The last header line is complete with its line end, but the blank line that closes the
    // headers is still to come.
    QTest::newRow("before the blank line") << int(request.indexOf("\r\n\r\n") + 2);
    // Two bytes are held back: the server has "hel" of the five announced and must wait for "lo".
    QTest::newRow("inside the body") << int(request.size() - 2);
}

void TestHttpUtils::testServerWaitsForTheWholeRequest()
{
    QFETCH(int, splitAt);
    // Has to stay the same text as in the data function, which computes the offsets from it.
    const QByteArray request = "POST /split HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello";
    ZelkTestHttpServer server;
    server.setReply("/split", Reply::text(200, "whole"));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(socket.waitForConnected(ZelkTestHangMs));
    socket.write(request.left(splitAt));
    QVERIFY(socket.waitForBytesWritten(ZelkTestHangMs));
    // Give a server that answers too early the chance to do so.
    socket.waitForReadyRead(200);
    socket.write(request.mid(splitAt));
    QVERIFY(socket.waitForBytesWritten(ZelkTestHangMs));
    QByteArray answer;
    // Reads until the server closes the connection, or until ten seconds pass without data.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        answer += socket.readAll();
    // Collects what arrived together with the closing, after which the loop is no longer entered.
    answer += socket.readAll();
    QVERIFY2(answer.startsWith("HTTP/1.1 200 "), answer.constData());
    QVERIFY(answer.endsWith("whole"));
    const auto requests = server.requests();
    // The two pieces must be recorded as one request, with the body joined again.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].body, QByteArray("hello"));
}

ZELK_TEST_MAIN(TestHttpUtils)
#include "tst_httputils.moc"
