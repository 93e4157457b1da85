// The web-services stand-in as a real process on free loopback ports, with
// its own world: signatures, every endpoint, files, faults, hostile input
// and the request log.

#include "WebTestClient.h"
#include "WebTestWorld.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestWebServices.h"

#include "Platform/PlatformRegistry.h"
#include "Interfaces/VekLoginExports.h"
#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "Base/ZelkConstants.h"
#include "Common/http/ZelkHttpUtils.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

using namespace WebTestClient;
using WebTestWorld::DemoToken;
using WebTestWorld::IvHex;
using WebTestWorld::KeyHex;
using WebTestWorld::OtherToken;

// One server process, started in initTestCase(), serves nearly all the test functions, and Qt Test
// runs them in the order of declaration. State therefore carries over: request counts, the log and
// used nonces grow through the run, and a fault that is set must be cleared again before the next
// function. badSettingsStopAtStart() alone starts processes of its own, since it needs servers
// that refuse to start.
class TestWebServices : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void signatures_data();
    void signatures();
    void httpUtilsCallsSucceed();
    void endpoints_data();
    void endpoints();
    void files();
    void faults_data();
    void faults();
    void faultCountsAndControl();
    void feedbackForm();
    void singleSignOn();
    void hostileInput();
    void secretsStayOutOfTheLog();
    void badSettingsStopAtStart_data();
    void badSettingsStopAtStart();

private:
    Reply call(const QByteArray &method, const QByteArray &target, const Headers &headers = {},
               const QByteArray &body = QByteArray(), bool online = false);
    // Sign anew for each request: the server answers a nonce it has already seen with 401, so the
    // headers cannot be kept and used twice.
    Headers sign(const QByteArray &token) { return signedHeaders(token, KeyHex, IvHex); }
    QByteArray readLog() const;

    // Declared before m_server on purpose: members are destroyed in reverse order, so the server
    // object goes before the folder holding its world and log is removed.
    QTemporaryDir m_dir;
    QString m_world;
    QString m_account;
    QString m_log;
    ZelkTestWebServices m_server;
};

// The order matters: the world and the signing key must be in place before the process starts,
// because it checks both at start and exits if they are bad.
void TestWebServices::initTestCase()
{
    m_world = m_dir.path() + "/world";
    m_account = WebTestWorld::write(m_world);
    // 300 * 1024 = 307200 bytes. The range cases in files() and the timing of the "rate" fault are
    // worked out from this size.
    QVERIFY(WebTestWorld::writePatternFile(m_world + "/files/small.bin", 300 * 1024));
    m_log = m_dir.path() + "/requests.log";
    WebTestWorld::setSigningKey();
    // The head time-out is cut to 1.5 s so that hostileInput() can wait for it to run out.
    QVERIFY(m_server.start({"--data", m_world, "--account", m_account, "--log", m_log, "--head-timeout", "1500"}));
}

// Opens a new connection for each call. An answer to HEAD announces a length but carries no body,
// so the parser has to be told, or it would wait for bytes that do not come.
Reply TestWebServices::call(const QByteArray &method, const QByteArray &target, const Headers &headers,
                            const QByteArray &body, bool online)
{
    const quint16 port = online ? m_server.onlinePort() : m_server.port();
    return exchange(port, request(method, target, port, headers, body), method == "HEAD");
}

// The log is written by another process, so a line may arrive after the answer it belongs to;
// reading waits until the file has stopped growing.
QByteArray TestWebServices::readLog() const
{
    return WebTestWorld::settledFile(m_log);
}

// Each row differs from the first in one respect, so the reason text shows which check refused it.
// The mode column tells signatures() how to spoil the headers.
void TestWebServices::signatures_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");

    const QByteArray jdk = "/api/employee/getInitJdkStatus?customerId=C1001";
    QTest::newRow("openssl sign") << jdk << DemoToken << "ok" << 200 << QByteArray("\"rightBackJson\":true");
    QTest::newRow("flipped byte") << jdk << DemoToken << "flip" << 401 << QByteArray("signature bad");
    QTest::newRow("replayed nonce") << jdk << DemoToken << "replay" << 401 << QByteArray("signature replayed");
    QTest::newRow("lower-case nonce") << jdk << DemoToken << "lower" << 401 << QByteArray("signature malformed");
    QTest::newRow("no sign") << jdk << DemoToken << "nosign" << 401 << QByteArray("signature missing");
    // Signed with the built-in pair instead of the one in the registry: acceptance would mean that
    // the server ignored the setting.
    QTest::newRow("default key, not the setting") << jdk << DemoToken << "defaultkey" << 401 << QByteArray("signature bad");
    QTest::newRow("sign cut short") << jdk << DemoToken << "short" << 401 << QByteArray("signature malformed");
    // The sign is made over the nonce alone, so this row and the next carry a good sign, and the
    // refusal is about the token.
    QTest::newRow("unknown token") << jdk << QByteArray("no-such-token") << "ok" << 401 << QByteArray("unknown token");
    QTest::newRow("empty token") << jdk << QByteArray() << "ok" << 401 << QByteArray("no token");
    // Who is asking is settled here, so the refusal is 403 and not 401: the company exists but
    // belongs to the other account.
    QTest::newRow("another company") << QByteArray("/api/employee/getInitJdkStatus?customerId=C2001") << DemoToken
                                     << "ok" << 403 << QByteArray("not the account's");
    QTest::newRow("another employee") << QByteArray("/api/cloud/doc/20002/imserver/info") << DemoToken << "ok" << 403
                                      << QByteArray("not the account's");
    QTest::newRow("the other account's company") << QByteArray("/api/employee/getInitJdkStatus?customerId=C2001")
                                                 << OtherToken << "ok" << 200 << QByteArray("\"rightBackJson\":false");
}

// Builds the three headers by hand instead of using sign(), because each mode needs access to the
// nonce or the signature before it is sent.
void TestWebServices::signatures()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, token);
    QFETCH(QString, mode);
    QFETCH(int, status);
    QFETCH(QByteArray, reason);

    QByteArray nonce = newNonce();
    // Lowered before signing, so the sign still matches the nonce that is sent and only the
    // nonce's form can be the reason for the refusal.
    if (mode == "lower")
        nonce = nonce.toLower();
    QByteArray signature = mode == "defaultkey"
                               ? opensslSign(nonce, ZelkRequestSignSettings::DefaultKeyHex.toLatin1(),
                                             ZelkRequestSignSettings::DefaultIvHex.toLatin1())
                               : opensslSign(nonce, KeyHex, IvHex);
    // 64 base64 characters stand for 46 to 48 bytes, so byte 20 exists for "flip" and cutting to
    // 32 bytes really shortens the sign for "short".
    QCOMPARE(signature.size(), 64);
    if (mode == "flip") {
        QByteArray cipher = QByteArray::fromBase64(signature);
        // Flips one bit and leaves the length alone, so the sign still looks well formed and fails
        // only when it is checked.
        cipher[20] = char(cipher[20] ^ 0x01);
        signature = cipher.toBase64();
    } else if (mode == "short") {
        // Cut as bytes and encoded again: the 44 characters are valid base64, and only the length
        // is wrong.
        signature = QByteArray::fromBase64(signature).left(32).toBase64();
    }
    Headers headers{{"nonce", nonce}, {"token", token}};
    if (mode != "nosign")
        headers.append(qMakePair(QByteArray("sign"), signature));
    if (mode == "replay") {
        // The first use must succeed; otherwise the 401 that follows could have another cause than
        // the repeated nonce.
        const Reply first = call("GET", target, headers);
        QCOMPARE(first.status, 200);
    }
    const Reply r = call("GET", target, headers);
    QCOMPARE(r.status, status);
    QVERIFY2(r.body.contains(reason), r.body.constData());
    if (status != 200)
        QVERIFY(r.body.contains("\"success\":false"));
}

// Checks the other side of the signature: here the client code signs by itself, taking its token
// from the signed-in account, and the same server must accept it.
void TestWebServices::httpUtilsCallsSucceed()
{
    // The client's own signed requests, with the login stand-in signed in
    // as the account of the file.
    qputenv("ZELK_LOGIN_ACCOUNT", QFile::encodeName(m_account));
    const QString library = VekLoginLibrary::cachedDllPath();
    QVERIFY2(!library.isEmpty(), "the login stand-in is not beside the test program");
    // Resolved by name at run time. login() below comes after the environment variable is set, so
    // the account file is there to be found.
    auto getLogin = reinterpret_cast<VekGetLoginIntfFunc>(QLibrary::resolve(library, VekLoginExports::GetLoginIntf));
    QVERIFY(getLogin);
    VekLoginIntf *login = getLogin();
    QVERIFY(login);
    login->login();
    QCOMPARE(login->loginState(), int(VekLoginIntf::Online));

    ZelkHttpUtils::CookieMap cookies;
    // A value no call is expected to give, so the 0 below must have been written by the call.
    int error = -99;
    QString body = ZelkHttpUtils::get(m_server.url("/api/employee/getInitJdkStatus?customerId=C2001"), {}, &cookies, &error);
    QCOMPARE(error, 0);
    // The whole text is compared, so spacing and the order of the members are part of what is
    // checked.
    QCOMPARE(body, QStringLiteral(R"({"rightBackJson":false,"success":true})"));
    body = ZelkHttpUtils::get(m_server.url("/api/cloud/doc/20002/imserver/info"), {}, &cookies, &error);
    QCOMPARE(error, 0);
    QCOMPARE(body, QStringLiteral(R"({"Servers":[{"IMServer":"127.0.0.1:23456"}]})"));
    body = ZelkHttpUtils::post(m_server.url("/api/org/getOrgTreeAndEmployeeForPC"), "customerId=C2001", QString(), {},
                               &cookies, &error);
    QCOMPARE(error, 0);
    QVERIFY(body.contains(QStringLiteral("李四")));
    // The seven members the log endpoint asks for, with Chinese text and a line break inside a
    // value, sent as indented JSON.
    const QByteArray record = QJsonDocument(QJsonObject{{"employeeId", "20002"}, {"clientType", "PC"},
                                                         {"clientModular", "主程序"}, {"modularOperation", "登录"},
                                                         {"clientRemarks", "Zelk[V1.0.0.1]\r\n"},
                                                         {"clientIp", "IPV4:127.0.0.1/"},
                                                         {"recordTime", "2026-12-14 10:00:00"}})
                                  .toJson();
    body = ZelkHttpUtils::post(m_server.url("/api/client/log"), record, QString(), {}, &cookies, &error);
    QCOMPARE(error, 0);
    QCOMPARE(body, QStringLiteral(R"({"success":true})"));
    // Another company of the same account's token is refused: an HTTP
    // error reaches the caller as an error with an empty text.
    body = ZelkHttpUtils::get(m_server.url("/api/employee/getInitJdkStatus?customerId=C1001"), {}, &cookies, &error);
    QVERIFY(error != 0);
    QVERIFY(body.isEmpty());
    const QString token = ZelkHttpUtils::get(m_server.url("/account/login_token?access_token=" + OtherToken), {}, &cookies,
                                             &error);
    QCOMPARE(error, 0);
    QCOMPARE(token.size(), 32);
    login->logout();
}

// An empty token and "-" are different cases: the first sends a good sign with an empty token, the
// second sends no signature headers at all. The texts in contains must be found in the body and
// those in lacks must not; %PORT% stands for the server's port, which is not known until it runs.
void TestWebServices::endpoints_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("token"); // "-": unsigned
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArrayList>("contains");
    QTest::addColumn<QByteArrayList>("lacks");

    // The base for the rows below, which each spoil one thing by replacing text. It holds a single
    // "{", so replacing that brace adds just one member.
    const QByteArray json7 = R"({"clientIp":"unknown","clientModular":"m","clientRemarks":"r","clientType":"PC",)"
                             R"("employeeId":"10001","modularOperation":"o","recordTime":"2026-12-14 09:59:59"})";
    // The value a&b holds a bare ampersand and must still be accepted, so the form cannot be read
    // by splitting at each "&"; the field names and their order mark where a value ends.
    const QByteArray form = "bg_empleeyId=10001&bg_customerId=C1001&bg_operation=a&b&bg_type=PC&bg_remarks="
                            "&bg_modular=主程序&bg_application=Zelk[V1]\r\n";
    auto row = [](const char *name, const QByteArray &method, const QByteArray &target, const QByteArray &token,
                  const QByteArray &body, int status, QByteArrayList contains, QByteArrayList lacks = {}) {
        QTest::newRow(name) << method << target << token << body << status << contains << lacks;
    };
    row("usage record", "POST", "/api/client/log", DemoToken, json7, 200, {R"({"success":true})"});
    // The log takes records from clients without a login: the empty token that signatures() sees
    // refused elsewhere is accepted here, as long as the sign is good.
    row("usage record signed out", "POST", "/api/client/log", "", json7, 200, {R"({"success":true})"});
    row("usage record unsigned", "POST", "/api/client/log", "-", json7, 401, {"signature missing"});
    row("usage record six members", "POST", "/api/client/log", DemoToken,
        QByteArray(json7).replace(R"("clientIp":"unknown",)", ""), 400, {"exactly the members"});
    row("usage record eighth member", "POST", "/api/client/log", DemoToken,
        QByteArray(json7).replace("{", R"({"extra":"x",)"), 400, {"exactly the members"});
    row("usage record number member", "POST", "/api/client/log", DemoToken,
        QByteArray(json7).replace(R"("clientType":"PC")", R"("clientType":1)"), 400, {"clientType"});
    // Right in form, but February has no 30th day: the time is checked as a date and not just as a
    // pattern.
    row("usage record bad time", "POST", "/api/client/log", DemoToken,
        QByteArray(json7).replace("2026-12-14 09:59:59", "2026-02-30 09:59:59"), 400, {"recordTime"});
    row("older usage form", "POST", "/api/client/log", DemoToken, form, 200, {R"({"success":true})"});
    row("older usage form, other company", "POST", "/api/client/log", DemoToken,
        QByteArray(form).replace("C1001", "C2001"), 403, {"not the account's"});
    row("older usage form, fields missing", "POST", "/api/client/log", DemoToken, "bg_empleeyId=1&bg_type=PC", 400,
        {"in order"});
    row("log by GET", "GET", "/api/client/log", DemoToken, "", 405, {"not allowed"});
    // The token is new in each run, so no text is expected here; endpoints() checks its form by
    // the name of this row. Renaming the row would drop that check unnoticed.
    row("login token", "GET", "/account/login_token?access_token=" + DemoToken, DemoToken, "", 200, {});
    // Both tokens belong to known accounts, but the one in the query must be the one in the signed
    // headers.
    row("login token for another account", "GET", "/account/login_token?access_token=" + OtherToken, DemoToken, "",
        401, {"access token"});
    row("progress control on", "GET", "/api/employee/getInitJdkStatus?customerId=C1001", DemoToken, "", 200,
        {R"({"rightBackJson":true,"success":true})"});
    // C1002 is one of the account's companies but is absent from world.json, so the answer is
    // false and not a refusal.
    row("progress control of a company without status", "GET", "/api/employee/getInitJdkStatus?customerId=C1002",
        DemoToken, "", 200, {R"("rightBackJson":false)"});
    row("message server", "GET", "/api/cloud/doc/10001/imserver/info", DemoToken, "", 200,
        {R"({"Servers":[{"IMServer":"127.0.0.1:23456"}]})"});
    row("organisation", "POST", "/api/org/getOrgTreeAndEmployeeForPC", DemoToken, "customerId=C1001", 200,
        {R"("orgTree":[{"id":"D1")"});
    // C1002 has no org.json. As the company is the account's own, the answer is 404, unlike the
    // 403 of the next row.
    row("organisation of a company without tree", "POST", "/api/org/getOrgTreeAndEmployeeForPC", DemoToken,
        "customerId=C1002", 404, {"no organisation"});
    row("organisation of another company", "POST", "/api/org/getOrgTreeAndEmployeeForPC", DemoToken,
        "customerId=C2001", 403, {"not the account's"});
    // world.json names only the file. The size is that of "setup", 5 bytes, the MD5 is computed
    // from its contents, and the file name is the last part of the path.
    row("update 0 signed", "GET", "/api/client/updateFile/info/0", DemoToken, "", 200,
        {R"("fileVersion":"9.1.0.0")", R"("fileSize":5)", R"("fileMD5":"a0f848942ce863cf53c0fa6cc684007d")",
         R"("downloadUrl":"/files/update/setup.bin")", R"("fileName":"setup.bin")", R"("updateType":1)"});
    row("update 0 unsigned", "GET", "/api/client/updateFile/info/0", "-", "", 200, {R"("success":true)"});
    // An MD5 given in world.json is passed on unchanged even though it does not fit the file,
    // which lets a test offer an update that fails its check.
    row("update 1 with the world's MD5", "GET", "/api/client/updateFile/info/1", "-", "", 200,
        {R"("fileMD5":"0123456789abcdef0123456789abcdef")", R"("fileSize":7)"});
    row("head picture", "GET", "/api/cloud/doc/down/head/10001", "-", "", 200, {"PNG"});
    row("no head picture", "GET", "/api/cloud/doc/down/head/99999", "-", "", 404, {});
    // %2F becomes a slash once decoded, so the name would climb out of the folder for pictures; it
    // gets the same 404 as a picture that is missing.
    row("head picture outside", "GET", "/api/cloud/doc/down/head/..%2Fworld", "-", "", 404, {});
    // The doubled "&&" leaves empty items in the query, which must be skipped. The time sent
    // equals the one in world.json, so there is nothing new.
    row("channel list unchanged", "GET", "/api/v1/channel/info?version=1.0.0.1&&tag=0&&updated_at=202601010000", "-",
        "", 200, {R"({"has_info":false})"});
    row("new channel list", "GET", "/api/v1/channel/info?version=1.0.0.1&&tag=0&&updated_at=200001010101", "-", "",
        200,
        {R"("has_info":true)", R"("dbid":5)", R"("updated_at":"202601010000")",
         R"("url":"http://127.0.0.1:%PORT%/files/channels/channel.ini")"});
    row("newer and equal versions", "GET",
        "/api/v1/channel/check_for_upgrade?version=1.0.0.1&&tag=0&&c_id=1,2&&c_version=1.1.9.9,2.0", "-", "", 200,
        {R"("can_update":true)", R"("c_id":"1")", R"("version":"1.2.0")", R"("dbid":11)", R"("md5":"aaaa")"},
        {R"("c_id":"2")"});
    // Missing parts of a version count as zero: 1.2 equals 1.2.0 and 2.0.0.0.0 equals 2.0.0.0.
    // Comparing the texts would report both as different.
    row("nothing newer", "GET", "/api/v1/channel/check_for_upgrade?version=1&&tag=0&&c_id=1,2&&c_version=1.2,2.0.0.0.0",
        "-", "", 200, {R"({"can_update":false,"channels":[]})"});
    // Even the lowest version gets no offer for a channel the world does not have, and the request
    // is no error.
    row("unknown channel", "GET", "/api/v1/channel/check_for_upgrade?version=1&&tag=0&&c_id=3&&c_version=0.0.0.0", "-",
        "", 200, {R"("can_update":false)"});
    row("no channels asked", "GET", "/api/v1/channel/check_for_upgrade?version=1&&tag=0&&c_id=&&c_version=", "-", "",
        200, {R"("can_update":false)"});
    row("installed report", "POST", "/api/v1/channel?dbid=11", "-", "", 200, {R"({"success":true})"});
    row("installed report without number", "POST", "/api/v1/channel?dbid=x", "-", "", 400, {"dbid"});
    row("skin page 1", "GET", "/api/v1/skin/4?page=1&per_page=1", "-", "", 200,
        {R"("result":true)", R"("download_url":"http://127.0.0.1:%PORT%/files/skins/a.zip")"});
    // A page past the end is a good answer with an empty list, while page 0 in the next row is a
    // bad request.
    row("skin page 3", "GET", "/api/v1/skin/4?page=3&per_page=1", "-", "", 200, {R"({"result":true,"skins":[]})"});
    row("skin page 0", "GET", "/api/v1/skin/4?page=0&per_page=1", "-", "", 400, {});
    row("file", "GET", "/files/skins/b.zip", "-", "", 200, {"skin b"});
    // The path would lead to world.json, one level above the files folder. The lacks text makes
    // sure that none of its contents come along with the 404.
    row("file outside", "GET", "/files/../world.json", "-", "", 404, {}, {"imServers"});
    row("file outside encoded", "GET", "/files/%2e%2e/world.json", "-", "", 404, {}, {"imServers"});
    row("file folder", "GET", "/files/skins", "-", "", 404, {});
    row("membership page", "GET", "/login/jumpToHomeWithId?accessToken=" + DemoToken + "&customerId=C1001", "-", "",
        200, {"张伟", "云岭工程造价咨询有限公司"});
    // The token is good but the company belongs to the other account; this page answers 401 where
    // the signed endpoints answer 403.
    row("membership page, other company", "GET",
        "/login/jumpToHomeWithId?accessToken=" + DemoToken + "&customerId=C2001", "-", "", 401, {});
    // "abc" was never issued. singleSignOn() covers the same page with a token that was.
    row("token login without token", "GET", "/tokenLogin?token=abc&target_url=http%3A%2F%2Fexample.test%2F", "-", "",
        401, {});
    row("experience page", "GET", "/vux.html", "-", "", 200, {"用户体验改进计划"});
    row("thanks page", "GET", "/special_thanks", "-", "", 200, {"特别感谢"});
    row("unknown path", "GET", "/api/nothing", "-", "", 404, {R"("success":false)"});
}

// Sends the row's request to the main port and searches the raw body, so the expected texts depend
// on how the server writes its JSON.
void TestWebServices::endpoints()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArrayList, contains);
    QFETCH(QByteArrayList, lacks);

    Headers headers;
    if (token != "-")
        headers = sign(token);
    // The JSON records go out under the form type too and must still be accepted, so the log
    // endpoint cannot rely on this header to tell its two kinds of body apart.
    if (method == "POST")
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")));
    const Reply r = call(method, target, headers, body);
    QCOMPARE(r.status, status);
    // Copied for each turn because the placeholder is replaced in place.
    for (QByteArray c : contains) {
        c.replace("%PORT%", QByteArray::number(m_server.port()));
        QVERIFY2(r.body.contains(c), (c + " not in " + r.body).constData());
    }
    for (const QByteArray &c : lacks)
        QVERIFY2(!r.body.contains(c), r.body.constData());
    // Comparing with a QByteArray compares the text; two plain char pointers would be compared as
    // addresses.
    if (QTest::currentDataTag() == QByteArray("login token"))
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(QString::fromLatin1(r.body)).hasMatch());
}

// Learns the entity tag and date of small.bin from a HEAD request, then asks for ranges of it and
// compares them with the bytes on disk.
void TestWebServices::files()
{
    const quint16 port = m_server.port();
    QFile small(m_world + "/files/small.bin");
    QVERIFY(small.open(QIODevice::ReadOnly));
    const QByteArray data = small.readAll();

    const Reply head = call("HEAD", "/files/small.bin");
    QCOMPARE(head.status, 200);
    QCOMPARE(head.header("content-length").toLongLong(), qint64(data.size()));
    QCOMPARE(head.header("accept-ranges"), QByteArray("bytes"));
    const QByteArray etag = head.header("etag");
    QVERIFY(etag.startsWith('"') && etag.endsWith('"'));
    QVERIFY(!head.header("last-modified").isEmpty());
    QVERIFY(head.body.isEmpty());

    struct Case
    {
        QByteArray range;
        QByteArray ifRange;
        int status;
        qint64 first;
        qint64 last;
    };
    const qint64 n = data.size();
    // first and last are the inclusive offsets expected in the body. With n = 307200,
    // "bytes=307100-" and "bytes=-100" both mean 307100 to 307199, and an end past the file is
    // pulled back to 307199. A range starting at n has no byte to give, hence 416.
    const QList<Case> cases = {
        {"bytes=10-19", "", 206, 10, 19},
        {"bytes=307100-", "", 206, 307100, n - 1},
        {"bytes=-100", "", 206, n - 100, n - 1},
        {"bytes=0-999999999", "", 206, 0, n - 1},
        {"bytes=10-19", etag, 206, 10, 19},
        {"bytes=10-19", head.header("last-modified"), 206, 10, 19},
        {"bytes=10-19", "\"other\"", 200, 0, n - 1},      // changed since: the whole file
        {"bytes=10-19,30-39", "", 200, 0, n - 1},         // several ranges: the whole file
        {"bytes=" + QByteArray::number(n) + "-", "", 416, 0, -1},
    };
    // One connection for all of them: keep-alive.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    QVERIFY(socket.waitForConnected(ZelkTestHangMs));
    // Holds what has been received but not yet used. It outlives the loop because bytes of the
    // next answer may arrive together with this one.
    QByteArray pending;
    for (const Case &c : cases) {
        Headers h{{"Range", c.range}};
        if (!c.ifRange.isEmpty())
            h.append(qMakePair(QByteArray("If-Range"), c.ifRange));
        socket.write(request("GET", "/files/small.bin", port, h));
        Reply r;
        int used = 0;
        QElapsedTimer t;
        t.start();
        // Parses again from the start after each read until an answer is complete. If the time
        // runs out, r may still hold status 0, and the compare below fails.
        while (!parse(pending, false, &r, &used) && t.elapsed() < ZelkTestHangMs) {
            socket.waitForReadyRead(100);
            pending += socket.readAll();
        }
        // Takes off just the answer that was parsed. Leaving its bytes would make the next case
        // read the same answer again.
        pending.remove(0, used);
        QCOMPARE(r.status, c.status);
        QCOMPARE(r.header("connection"), QByteArray("keep-alive"));
        if (c.status == 416) {
            QCOMPARE(r.header("content-range"), "bytes */" + QByteArray::number(n));
            continue;
        }
        // Both ends are inclusive, hence the + 1: 10 to 19 is ten bytes.
        QVERIFY(r.body == data.mid(int(c.first), int(c.last - c.first + 1)));
        if (c.status == 206)
            QCOMPARE(r.header("content-range"), "bytes " + QByteArray::number(c.first) + '-'
                                                    + QByteArray::number(c.last) + '/' + QByteArray::number(n));
    }
    // Two requests in one write are answered in order.
    socket.write(request("GET", "/files/skins/a.zip", port) + request("GET", "/files/skins/b.zip", port));
    Reply a;
    Reply b;
    QElapsedTimer t;
    t.start();
    int used = 0;
    while (t.elapsed() < ZelkTestHangMs) {
        pending += socket.readAll();
        // The second answer is looked for right behind the first, at used. Both are parsed anew in
        // each turn, since either may still be incomplete.
        if (parse(pending, false, &a, &used) && parse(pending.mid(used), false, &b))
            break;
        socket.waitForReadyRead(100);
    }
    QCOMPARE(a.body, QByteArray("skin a"));
    QCOMPARE(b.body, QByteArray("skin b"));
}

// The fault column is the control command without its cmd member. check names the extra test that
// faults() makes; for "half" and "endless", which read the socket themselves, the status column is
// not used.
void TestWebServices::faults_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("check");

    const QString p = "/api/v1/skin/4";
    // The status alone is replaced; the usual body is still sent, as the expected text shows.
    QTest::newRow("status") << QJsonObject{{"path", p}, {"status", 500}} << 500 << QByteArray("\"result\":true") << "";
    QTest::newRow("body Error") << QJsonObject{{"path", p}, {"body", "Error"}} << 200 << QByteArray("Error") << "exact";
    QTest::newRow("bad JSON") << QJsonObject{{"path", p}, {"badjson", true}} << 200 << QByteArray("{\"success\":tru")
                              << "exact";
    QTest::newRow("empty") << QJsonObject{{"path", p}, {"empty", true}} << 200 << QByteArray() << "exact";
    QTest::newRow("delay") << QJsonObject{{"path", p}, {"delay", 400}} << 200 << QByteArray("\"result\":true")
                           << "slow";
    QTest::newRow("close") << QJsonObject{{"path", p}, {"close", true}} << 200 << QByteArray("\"result\":true")
                           << "closed";
    // "silent" and "reset" look alike to the caller: neither yields an answer, and both end as
    // status 0.
    QTest::newRow("silent") << QJsonObject{{"path", p}, {"silent", true}} << 0 << QByteArray() << "";
    QTest::newRow("reset") << QJsonObject{{"path", p}, {"reset", true}} << 0 << QByteArray() << "";
    QTest::newRow("truncate") << QJsonObject{{"path", "/files/small.bin"}, {"truncate", true}} << 0 << QByteArray()
                              << "half";
    QTest::newRow("endless") << QJsonObject{{"path", "/files/small.bin"}, {"endless", true}} << 0 << QByteArray()
                             << "endless";
    QTest::newRow("rate") << QJsonObject{{"path", "/files/small.bin"}, {"rate", 1000000}} << 200 << QByteArray()
                          << "rate";
    QTest::newRow("norange") << QJsonObject{{"path", "/files/small.bin"}, {"norange", true}} << 200 << QByteArray()
                             << "norange";
    QTest::newRow("mutate") << QJsonObject{{"path", "/files/small.bin"}, {"mutate", true}} << 206 << QByteArray()
                            << "mutate";
}

// Sets one fault, makes the request it applies to, clears it and asks again. The last step shows
// that the fault was the cause and leaves the server as it was for the next row.
void TestWebServices::faults()
{
    QFETCH(QJsonObject, fault);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, check);

    QJsonObject command = fault;
    command.insert("cmd", "fault");
    QCOMPARE(m_server.control(command).value("ok").toBool(), true);
    const QByteArray path = fault.value("path").toString().toLatin1();
    const bool isFile = path.startsWith("/files/");
    // The skin page needs its query to give a normal answer; the fault's path is matched without
    // it.
    const QByteArray target = isFile ? path : path + "?page=1&per_page=1";
    QFile small(m_world + "/files/small.bin");
    QVERIFY(small.open(QIODevice::ReadOnly));
    const QByteArray data = small.readAll();

    // Started before the request is sent, so the waits checked below include the whole exchange.
    QElapsedTimer t;
    t.start();
    const quint16 port = m_server.port();
    Headers h;
    // Both faults show only against a range request: "norange" must ignore it and send the whole
    // file, "mutate" must honour it and change the bytes.
    if (check == "norange" || check == "mutate")
        h.append(qMakePair(QByteArray("Range"), QByteArray("bytes=0-99")));
    if (check == "half") {
        // Half the announced body, then the connection closes.
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(s.waitForConnected(ZelkTestHangMs));
        s.write(request("GET", target, port));
        QByteArray got;
        while (s.state() == QAbstractSocket::ConnectedState && t.elapsed() < ZelkTestHangMs) {
            s.waitForReadyRead(100);
            got += s.readAll();
        }
        // Bytes that came in together with the close are still in the socket's buffer after the
        // loop has ended.
        got += s.readAll();
        QVERIFY(got.contains("Content-Length: " + QByteArray::number(data.size())));
        // The 4 is the blank line's "\r\n\r\n". Of the 307200 bytes announced, 153600 must have
        // arrived.
        QCOMPARE(got.size() - got.indexOf("\r\n\r\n") - 4, data.size() / 2);
    } else if (check == "endless") {
        // No length, and the body goes on after the file.
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(s.waitForConnected(ZelkTestHangMs));
        s.write(request("GET", target, port));
        QByteArray got;
        // Gives 0 until the head is complete, so bytes of the head are not taken for body.
        const auto bodySize = [&] { return got.indexOf("\r\n\r\n") < 0 ? 0 : got.size() - got.indexOf("\r\n\r\n") - 4; };
        // The target is 307200 + 4194304 = 4501504 bytes: far enough past the end of the file to
        // show that the body goes on.
        while (bodySize() < data.size() + 4 * 1024 * 1024 && s.state() == QAbstractSocket::ConnectedState
               && t.elapsed() < ZelkTestHangMs) {
            s.waitForReadyRead(100);
            got += s.readAll();
        }
        // This body has no end, so the client has to break off.
        s.abort();
        const int headEnd = got.indexOf("\r\n\r\n");
        QVERIFY(headEnd > 0);
        const QByteArray head = got.left(headEnd);
        QVERIFY2(head.startsWith("HTTP/1.1 200"), head.constData());
        QVERIFY2(!head.toLower().contains("content-length"), head.constData());
        QVERIFY(head.contains("Connection: close"));
        QVERIFY(bodySize() >= data.size() + 4 * 1024 * 1024);
        // The real file comes first, and what follows it is extra.
        QVERIFY(got.mid(headEnd + 4, data.size()) == data);
    } else {
        // A silent server is waited for until the time-out, so rows expecting no answer get a
        // short one; the others get the long limit so that a slow machine does not fail them.
        const Reply r = exchange(port, request("GET", target, port, h), false, status == 0 ? 1500 : ZelkTestHangMs);
        QCOMPARE(r.status, status);
        if (check == "exact")
            QCOMPARE(r.body, body);
        else if (!body.isEmpty())
            QVERIFY2(r.body.contains(body), r.body.constData());
        if (check == "slow")
            QVERIFY(t.elapsed() >= 400);
        if (check == "closed")
            QCOMPARE(r.header("connection"), QByteArray("close"));
        if (check == "rate") {
            QVERIFY(r.body == data);
            QVERIFY2(t.elapsed() >= 200, qPrintable(QString::number(t.elapsed()))); // 300 KiB at 1 MB/s
        }
        if (check == "norange") {
            QVERIFY(r.body == data);
            QVERIFY(r.header("accept-ranges").isEmpty());
        }
        if (check == "mutate") {
            // The changed bytes carry an entity tag of their own, so they cannot be mistaken for a
            // part of the original file.
            QVERIFY(r.header("etag").endsWith("-m\""));
            QCOMPARE(r.body.size(), 100);
            // Offset 0 is a multiple of 4096 and is inverted; the next such offset is 4096, so
            // bytes 1 to 99 are as on disk. WebTestWorld::md5Hex() follows the same pattern.
            QCOMPARE(quint8(r.body[0]), quint8(~quint8(data[0])));
            QCOMPARE(r.body.mid(1), data.mid(1, 99));
        }
    }
    QCOMPARE(m_server.control({{"cmd", "clear"}}).value("ok").toBool(), true);
    // Cleared: served normally again.
    const Reply after = exchange(port, request("GET", target, port));
    QCOMPARE(after.status, 200);
}

// Covers how faults are chosen, counted and removed, and how the control channel answers bad
// commands. It works with absolute numbers of faults, so it needs a server with none set at the
// start.
void TestWebServices::faultCountsAndControl()
{
    const quint16 port = m_server.port();
    const QByteArray target = "/api/v1/channel/info?updated_at=1";
    QCOMPARE(m_server.control({{"cmd", "fault"}, {"path", "/api/v1/channel"}, {"status", 503}, {"count", 2}})
                 .value("ok")
                 .toBool(),
             true);
    // The longest prefix wins; a count runs out.
    QCOMPARE(m_server.control({{"cmd", "fault"}, {"path", "/api/v1/channel/check"}, {"body", "Error"}})
                 .value("ok")
                 .toBool(),
             true);
    // Both faults match this path. The longer one must answer and must leave the other's count
    // alone, or the two 503 answers below would not both come.
    QCOMPARE(exchange(port, request("GET", "/api/v1/channel/check_for_upgrade", port)).body, QByteArray("Error"));
    QCOMPARE(exchange(port, request("GET", target, port)).status, 503);
    QCOMPARE(exchange(port, request("GET", target, port)).status, 503);
    QCOMPARE(exchange(port, request("GET", target, port)).status, 200);
    const QJsonObject faults = m_server.control({{"cmd", "faults"}});
    // The fault with the count has been removed on reaching it, so the one for /check is the only
    // one left.
    QCOMPARE(faults.value("faults").toArray().size(), 1);
    QCOMPARE(m_server.control({{"cmd", "clear"}, {"path", "/api/v1/channel/check"}}).value("ok").toBool(), true);
    QCOMPARE(m_server.control({{"cmd", "faults"}}).value("faults").toArray().size(), 0);

    const QJsonObject counts = m_server.control({{"cmd", "requests"}}).value("requests").toObject();
    // Counted by path without the query. The three requests above are certain; endpoints() has
    // asked for the same path before, so the number is a lower bound.
    QVERIFY(counts.value("/api/v1/channel/info").toInt() >= 3);
    // Bad control lines get an answer and change nothing.
    QCOMPARE(m_server.control({{"cmd", "fault"}, {"path", "/x"}, {"frobnicate", true}}).value("ok").toBool(), false);
    // A fault's path must begin with a slash, and a status must be one that HTTP has, which 99 is
    // not.
    QCOMPARE(m_server.control({{"cmd", "fault"}, {"path", "x"}, {"status", 500}}).value("ok").toBool(), false);
    QCOMPARE(m_server.control({{"cmd", "fault"}, {"path", "/x"}, {"status", 99}}).value("ok").toBool(), false);
    QCOMPARE(m_server.control({{"cmd", "explode"}}).value("ok").toBool(), false);
    // Written to the process directly, so nothing here reads its answer; it stays queued for the
    // next control() call.
    m_server.process().write("not json\n");
    QCOMPARE(m_server.control({{"cmd", "faults"}}).value("ok").toBool(), false); // the answer to "not json"
    QCOMPARE(m_server.control({{"cmd", "faults"}}).value("faults").toArray().size(), 0);
}

// Posts the form to the online port with and without a picture, then with a wrong state and with a
// false length. A form that is accepted is answered with a redirect, not with 200.
void TestWebServices::feedbackForm()
{
    // The form exactly as the feedback client writes it: its end piece has
    // no closing "--".
    auto form = [](const QByteArray &state, bool picture) {
        // Must be the boundary named in the Content-Type header below; in the body each use has
        // "--" in front.
        const QByteArray b = "7dd581970746";
        QByteArray body;
        auto field = [&](const QByteArray &name, const QByteArray &value) {
            body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
        };
        field("FORM_VIEW_STATE", state);
        field("__UserID", "10001");
        field("__SuggestClassID", "2");
        field("__SuggestContent", "希望增加夜间模式");
        // The data holds a zero byte, so its length of 8 is given; without it the array would end
        // after three bytes. The line break that closes this piece comes from the end piece below.
        if (picture)
            body += "--" + b + "\r\nContent-Disposition: form-data; name=\"__PicUrl\"; filename=\"C:\\pic\\a.jpg\"\r\n"
                    "Content-Type: image/pjpeg\r\n\r\n" + QByteArray("\xff\xd8\xff\x00jpeg", 8);
        body += "\r\n--" + b + "\r\n";
        return body;
    };
    const Headers h{{"Content-Type", "multipart/form-data; boundary=7dd581970746"}};
    Reply r = call("POST", "/Apply.cxml", h, form(WebTestWorld::FormState, false), true);
    QCOMPARE(r.status, 302);
    QVERIFY(r.head.startsWith("HTTP/1.1 302 Found"));
    r = call("POST", "/Apply.cxml", h, form(WebTestWorld::FormState, true), true);
    QCOMPARE(r.status, 302);
    // One letter away from the right state, so a check of just its length or its beginning would
    // let it pass.
    r = call("POST", "/Apply.cxml", h, form("STATE+/=ABD", false), true);
    QCOMPARE(r.status, 400);
    QVERIFY(r.body.contains("form state"));
    // Content-Length promising more than comes: refused once the body stalls.
    const quint16 port = m_server.onlinePort();
    QByteArray raw = request("POST", "/Apply.cxml", port, h, form(WebTestWorld::FormState, false));
    // Puts a 1 in front of the number: a length of 500, for example, would become 1500, and the
    // server would wait for 1000 bytes that do not come.
    raw.replace("Content-Length: ", "Content-Length: 1");
    r = exchange(port, raw, false, ZelkTestHangMs);
    QCOMPARE(r.status, 400);
    QVERIFY(r.body.contains("shorter than its Content-Length"));
    // The page carries the form state.
    r = call("GET", "/suggest.cxml", {}, QByteArray(), true);
    QCOMPARE(r.status, 200);
    QVERIFY(r.body.contains("value=\"" + WebTestWorld::FormState + "\""));
    // The picture's bytes are in the log as size and hash, not as bytes.
    QVERIFY(readLog().contains(QCryptographicHash::hash(QByteArray("\xff\xd8\xff\x00jpeg", 8), QCryptographicHash::Sha256)
                                   .toHex()));
}

// Follows two separate ways in: a form sign-on that yields a session cookie on the online port,
// and a login token from the main port that is used up by opening a page.
void TestWebServices::singleSignOn()
{
    const Headers form{{"Content-Type", "application/x-www-form-urlencoded"}};
    auto body = [](const QByteArray &account, const QByteArray &text, const QByteArray &key) {
        return "account=" + account + "&signOnText=" + text + "&appId=" + WebTestWorld::AppId + "&appKey=" + key;
    };
    Reply r = call("POST", "/sso/login", form, body("lisi", WebTestWorld::OtherSignOn, WebTestWorld::AppKey), true);
    QCOMPARE(r.status, 200);
    // Takes the name=value part before the first ";", which is what a client sends back; the
    // attributes after it are not part of a Cookie header.
    const QByteArray cookie = r.header("set-cookie").split(';').value(0);
    QVERIFY(cookie.startsWith("ZelkSso="));
    r = call("GET", "/sso/userinfo", {{"Cookie", cookie}}, QByteArray(), true);
    QCOMPARE(r.status, 200);
    // The numbers are onlineUserNumber and onlineCompanyNumber of the account file; they are JSON
    // numbers there and strings here.
    QCOMPARE(r.body, QByteArray(R"({"UIN":"777","VipCompanyID":"888"})"));
    // A wrong text for the account gives 401, a wrong application key gives 403, so a client can
    // tell which of the two was refused.
    QCOMPARE(call("POST", "/sso/login", form, body("lisi", "wrong", WebTestWorld::AppKey), true).status, 401);
    QCOMPARE(call("POST", "/sso/login", form, body("lisi", WebTestWorld::OtherSignOn, "wrong-key"), true).status, 403);
    QCOMPARE(call("GET", "/sso/userinfo", {}, QByteArray(), true).status, 401);
    QCOMPARE(call("GET", "/sso/userinfo", {{"Cookie", "ZelkSso=0123"}}, QByteArray(), true).status, 401);
    // The main site is another port: no sign-on there.
    QCOMPARE(call("GET", "/sso/userinfo", {{"Cookie", cookie}}).status, 404);

    // An issued login token opens the target once.
    const Reply token = call("GET", "/account/login_token?access_token=" + DemoToken, sign(DemoToken));
    QCOMPARE(token.status, 200);
    // The target's own "?" and "=" are percent-encoded, which keeps them inside target_url. The
    // Location header must hold the decoded address.
    const QByteArray target = "/tokenLogin?token=" + token.body + "&target_url=http%3A%2F%2F127.0.0.1%2Fcourse%3Fid%3D1";
    r = call("GET", target);
    QCOMPARE(r.status, 302);
    QCOMPARE(r.header("location"), QByteArray("http://127.0.0.1/course?id=1"));
    // The very same request again: the token was used up by the first one.
    QCOMPARE(call("GET", target).status, 401);
}

// Keeps 200 silent connections and one very slow one open while bad requests are sent, and checks
// after each that a normal request is still served. At the end the server must have dropped the
// lot and still be running.
void TestWebServices::hostileInput()
{
    const quint16 port = m_server.port();
    // Many idle connections and one that drips its head.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // Connects without waiting, so that all the attempts are under way at once; the waiting is
    // done in a second loop. The sockets are held by pointer because a QTcpSocket can be neither
    // copied nor moved.
    for (int i = 0; i < 200; ++i) {
        idle.emplace_back(new QTcpSocket);
        idle.back()->connectToHost(QStringLiteral("127.0.0.1"), port);
    }
    for (auto &s : idle)
        QVERIFY(s->waitForConnected(ZelkTestHangMs));
    QTcpSocket drip;
    drip.connectToHost(QStringLiteral("127.0.0.1"), port);
    QVERIFY(drip.waitForConnected(ZelkTestHangMs));
    // A head that has begun but is not complete; more letters follow below.
    drip.write("G");

    struct Case
    {
        const char *name;
        QByteArray raw;
        int status;
    };
    // The filler alone is 64 KiB, so the head as a whole is larger than that.
    const QByteArray bigHead = "GET / HTTP/1.1\r\nHost: a\r\nX-Fill: " + QByteArray(64 * 1024, 'x') + "\r\n\r\n";
    // Each case must be answered with its status and then closed. The 20 MiB case sends just 1 MiB
    // of the body it announces, so the 413 has to come from the Content-Length and not from
    // counting what arrives.
    const QList<Case> cases = {
        {"64 KiB head", bigHead, 431},
        {"20 MiB body", "POST /api/client/log HTTP/1.1\r\nHost: a\r\nContent-Length: 20971520\r\n\r\n"
                            + QByteArray(1024 * 1024, 'x'),
         413},
        {"no Host", "GET /vux.html HTTP/1.1\r\n\r\n", 400},
        {"two Hosts", "GET /vux.html HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        {"garbage line", "\x01\x02 garbage\r\n\r\n", 400},
        {"bad version", "GET / HTTP/9.9\r\nHost: a\r\n\r\n", 400},
        {"bad length", "POST /api/client/log HTTP/1.1\r\nHost: a\r\nContent-Length: -5\r\n\r\n", 400},
        {"two lengths", "POST /api/client/log HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
         400},
        {"chunked body", "POST /api/client/log HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501},
        {"folded header", "GET /vux.html HTTP/1.1\r\nHost: a\r\n folded\r\n\r\n", 400},
    };
    for (const Case &c : cases) {
        const Reply r = exchange(port, c.raw, false, ZelkTestHangMs);
        QVERIFY2(r.status == c.status, c.name);
        // After a refused request it is not certain where the next one would begin, so the
        // connection must not be used further.
        QVERIFY2(r.closed, c.name);
        // Others are served meanwhile.
        QCOMPARE(exchange(port, request("GET", "/vux.html", port), false, ZelkTestHangMs).status, 200);
    }
    // The dripping head and the idle connections are closed after the head
    // time-out (1.5 s here); the drip gets no answer.
    QElapsedTimer t;
    t.start();
    // Sends a byte at least every 300 ms, well within the 1.5 s. The connection can be closed in
    // time only if the limit covers the whole head and does not start again with each byte.
    while (drip.state() == QAbstractSocket::ConnectedState && t.elapsed() < ZelkTestHangMs) {
        drip.write("E");
        drip.waitForReadyRead(300);
    }
    QCOMPARE(drip.state(), QAbstractSocket::UnconnectedState);
    QVERIFY(!drip.readAll().startsWith("HTTP"));
    // Each connection's time-out starts when the server accepts it, and on a
    // busy machine the 200 accepts lag: one shared deadline, not a short
    // wait per socket. The listen queue holds 50: past it the kernel may
    // drop a handshake's last step while the client counts itself
    // connected, and the server never hears of that connection. A byte on
    // such a socket draws a reset; on one the server took, its head
    // time-out has long run out. Either way it must end.
    const auto waitIdleClosed = [&idle](int ms) {
        QElapsedTimer idleWait;
        idleWait.start();
        for (auto &s : idle) {
            if (s->state() == QAbstractSocket::ConnectedState)
                s->waitForDisconnected(int(qMax<qint64>(100, ms - idleWait.elapsed())));
        }
    };
    waitIdleClosed(ZelkTestHangMs);
    // Sockets still open after the first wait are given the byte described above; flush() hands it
    // to the system at once, as no event loop runs here to do it.
    for (auto &s : idle) {
        if (s->state() == QAbstractSocket::ConnectedState) {
            s->write("x");
            s->flush();
        }
    }
    waitIdleClosed(ZelkTestHangMs);
    for (auto &s : idle)
        QCOMPARE(s->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(exchange(port, request("GET", "/vux.html", port)).status, 200);
    QCOMPARE(m_server.process().state(), QProcess::Running);
}

// Sends each kind of secret through the server once, including ones the server issues itself, and
// then searches the log for them. The log covers the run from the server's start, so the requests
// of the earlier functions are searched too.
void TestWebServices::secretsStayOutOfTheLog()
{
    QByteArray nonce;
    Headers h = signedHeaders(OtherToken, KeyHex, IvHex, &nonce);
    // Relies on the order of the headers from signedHeaders(): the sign is the second of the
    // three.
    const QByteArray signature = h[1].second;
    QCOMPARE(call("GET", "/account/login_token?access_token=" + OtherToken, h).status, 200);
    const Reply token = call("GET", "/account/login_token?access_token=" + DemoToken, sign(DemoToken));
    QCOMPARE(call("GET", "/tokenLogin?token=" + token.body + "&target_url=http%3A%2F%2F127.0.0.1%2F").status, 302);
    const QByteArray form = "account=lisi&signOnText=" + WebTestWorld::OtherSignOn + "&appId=" + WebTestWorld::AppId
                            + "&appKey=" + WebTestWorld::AppKey;
    const Reply sso = call("POST", "/sso/login", {{"Content-Type", "application/x-www-form-urlencoded"}}, form, true);
    QCOMPARE(sso.status, 200);
    // Drops the 8 characters of "ZelkSso=", so that the bare session value can be searched for.
    const QByteArray session = sso.header("set-cookie").split(';').value(0).mid(8);
    QCOMPARE(call("GET", "/sso/userinfo", {{"Cookie", "ZelkSso=" + session}}, QByteArray(), true).status, 200);
    // A secret inside a JSON body and a failed sign-on with the password.
    QCOMPARE(call("POST", "/sso/login", {}, "account=lisi&signOnText=" + WebTestWorld::OtherSignOn + "x", true).status,
             403);

    // Read after all the requests. The three checks that follow make sure the log has entries at
    // all and masks the value alone; an empty log would pass the search for secrets.
    const QByteArray log = readLog();
    QVERIFY(log.contains("/account/login_token?access_token=***"));
    QVERIFY(log.contains("\"token\":\"ok\""));
    QVERIFY(log.contains("\"account\":\"lisi\""));
    for (const QByteArray &secret : {OtherToken, DemoToken, WebTestWorld::OtherSignOn, WebTestWorld::AppKey,
                                     signature, token.body, session, KeyHex, IvHex}) {
        // An empty value would mean that a step above failed to yield its secret, and contains()
        // finds an empty array in any log.
        QVERIFY(!secret.isEmpty());
        QVERIFY2(!log.contains(secret), secret.constData());
        // The encoded form is searched too: characters such as the "+", "/" and "=" of base64 look
        // different in a query, so a plain search would miss them.
        QVERIFY2(!log.contains(QUrl::toPercentEncoding(QString::fromLatin1(secret))), secret.constData());
    }
    // The nonce is no secret: it names the request.
    QVERIFY(log.contains(nonce));
    // Every line is one JSON object.
    for (const QByteArray &line : log.split('\n')) {
        // Splitting leaves an empty piece behind the last line break.
        if (!line.isEmpty())
            QVERIFY2(QJsonDocument::fromJson(line).isObject(), line.constData());
    }
}

// Each row spoils one thing. An empty keySetting keeps the good key in the registry, and an empty
// world is written as "{}", which must not be the reason for stopping.
void TestWebServices::badSettingsStopAtStart_data()
{
    QTest::addColumn<QString>("keySetting");
    QTest::addColumn<QString>("world");
    QTest::newRow("short key") << "00112233" << "";
    // It has the right 32 characters, and only the last is no hexadecimal digit, so a check of the
    // length alone would accept it.
    QTest::newRow("key not hexadecimal") << "0011223344556677889900112233445z" << "";
    QTest::newRow("world not JSON") << "" << "{";
    // The path climbs out of the files folder. It must be refused at start, not when the file is
    // asked for.
    QTest::newRow("world file outside") << "" << R"({"skins":[{"page":1,"file":"../secret"}]})";
}

// Starts the server program directly, in a folder of its own, because m_server is still running
// and keeps the settings it was started with.
void TestWebServices::badSettingsStopAtStart()
{
    QFETCH(QString, keySetting);
    QFETCH(QString, world);
    QTemporaryDir dir;
    QFile f(dir.path() + "/world.json");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(world.isEmpty() ? QByteArray("{}") : world.toUtf8());
    // Closing writes out what is still buffered, so the new process finds the complete file.
    f.close();
    if (!keySetting.isEmpty())
        PlatformRegistry::setString(ZelkRequestSignSettings::KeyPath, ZelkRequestSignSettings::KeyValue, keySetting);
    QProcess p;
    // Port 0 lets the system pick free ports, so a clash with the server already running cannot be
    // what stops this one.
    p.start(ZelkTestWebServices::program(),
            {"--listen", "127.0.0.1:0", "--online-listen", "127.0.0.1:0", "--data", dir.path()});
    // A server that accepted the bad settings would go on running, and the wait would fail at its
    // limit.
    QVERIFY(p.waitForFinished(ZelkTestHangMs));
    // Put back before the compares, which leave the function when they fail and would pass a bad
    // key on to the next row.
    WebTestWorld::setSigningKey();
    // The exit code tells a deliberate stop from a crash, and the missing "ready" shows that the
    // server did not announce itself before stopping.
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(!p.readAllStandardOutput().contains("ready"));
}

ZELK_TEST_MAIN(TestWebServices)
#include "tst_webservices.moc"
