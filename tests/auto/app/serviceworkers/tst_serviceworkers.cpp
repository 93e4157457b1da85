#include "App/Service/VekSSOUtils.h"
#include "Base/ZelkConstants.h"
#include "Platform/PlatformNames.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/core/PlatformProxyScrambler.h"
#include "ZelkProxyServers.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestWebServices.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The expectations further down spell out 4242 and 77 as text, so a change here has to be made
// there too.
const QString Account = QStringLiteral("wangwu");
const int Uin = 4242;
const int Company = 77;

// Creates the missing folders first. False means that the file could not be opened or that not all
// bytes were accepted.
bool put(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Reads a log with one JSON object per line. A missing file gives an empty list, just as an empty
// one does, so tests that care about the difference check for the file itself. A line that is not
// an object becomes an empty object.
QList<QJsonObject> jsonLines(const QString &path)
{
    QList<QJsonObject> out;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                out << QJsonDocument::fromJson(line).object();
        }
    }
    return out;
}

} // namespace

class TestServiceWorkers : public QObject
{
    Q_OBJECT

private slots:
    // initTestCase runs once before everything else, init before every row of every test.
    void initTestCase();
    void init();
    void holderWithoutServiceFolder();
    void holderProxyCalls_data();
    void holderProxyCalls();
    void signOnThroughTinyproxy();
    void membershipStoresTheNumbers_data();
    void membershipStoresTheNumbers();
    void progressControlAnswers_data();
    void progressControlAnswers();
    void messageServerAddresses_data();
    void messageServerAddresses();
    void bothRecordWritersSurvive();
    void reconnectOverStateAndReachability_data();
    void reconnectOverStateAndReachability();
    void kickOut_data();
    void kickOut();
    void activeVipOnlyReports();

private:
    // Runs the probe from the laid-out tree; its output lines.
    QStringList probe(const QStringList &args, const QString &tree = QString());
    QString layOut(bool withService, bool withFileTrans = false);
    void fault(const QString &path, const QJsonObject &fault);

    // Holds the trees, logs, account and service data; removed with the test object.
    QTemporaryDir m_dir;
    ZelkTestWebServices m_services;
    // The Bin folder of the default tree, which has the sign-on component but no file transfer
    // library. Laid out again whenever the services are restarted.
    QString m_tree;
    QString m_accountFile;
    QString m_ssoLog;
};

// Builds a new tree and returns its Core/Bin folder, not its root. The counter gives each call its
// own folder (tree1, tree2 and so on), so no call finds files of an earlier one. The optional
// parts decide what the probe can load: Core/Service for the sign-on component, the file transfer
// library beside the probe.
QString TestServiceWorkers::layOut(bool withService, bool withFileTrans)
{
    static int n = 0;
    const QString root = m_dir.path() + QStringLiteral("/tree%1").arg(++n);
    const QString bin = root + "/Core/Bin";
    QDir().mkpath(bin);
    QFile::copy(qEnvironmentVariable("ZELK_SERVICE_PROBE"), bin + "/service_probe");
    // Gives the copy the permissions of the original, since it has to be executable to be started.
    QFile::setPermissions(bin + "/service_probe", QFile::permissions(qEnvironmentVariable("ZELK_SERVICE_PROBE")));
    QFile::copy(qEnvironmentVariable("ZELK_LOGIN_STANDIN"), bin + "/libVekLogin.so");
    if (withService) {
        QDir().mkpath(root + "/Core/Service");
        QFile::copy(qEnvironmentVariable("ZELK_NPSIGNON_STANDIN"),
                    root + "/Core/Service/" + PlatformNames::libraryFileName("npSignon.dll"));
    }
    if (withFileTrans)
        QFile::copy(qEnvironmentVariable("ZELK_TEST_FILETRANS"), bin + "/" + PlatformNames::libraryFileName("ZelkFileTrans.dll"));
    // The call with two strings fills %1 and %2 together; the port then takes %3, the lowest
    // marker left. The port is also the address used to check for a connection, so stopping the
    // services makes the network look unreachable to the probe.
    put(bin + "/config.ini", QStringLiteral("[General]\ncloudWebsite=%1\nonlineServiceSite=%2\n"
                                            "[Network]\nServerTimeout=3\nInternetCheckHost=127.0.0.1:%3\nInternetCheckTimeout=1000\n")
                                 .arg(m_services.url(QString()), m_services.onlineUrl(QString()))
                                 .arg(m_services.port())
                                 .toUtf8());
    return bin;
}

QStringList TestServiceWorkers::probe(const QStringList &args, const QString &tree)
{
    QProcess p;
    // Starts from this process's environment, so variables a test sets with qputenv, such as
    // ZELK_LOGIN_RESULT, reach the probe.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZELK_LOGIN_ACCOUNT", m_accountFile);
    env.insert("ZELK_NPSIGNON_LOG", m_ssoLog);
    env.insert("ZELK_NPSIGNON_SERVER", m_services.onlineUrl(QString()));
    env.insert("ZELK_FILETRANS_LOG", m_dir.path() + "/filetrans.log");
    const QString bin = tree.isEmpty() ? m_tree : tree;
    env.insert("ZELK_CONFIG_DIR", bin);
    // An inherited value could point the probe to another folder than the tree it is started from.
    env.remove("ZELK_APP_DIR");
    p.setProcessEnvironment(env);
    // Errors go to the test's own stderr and do not mix with the lines that are compared.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(bin + "/service_probe", args);
    // The marker line matches no expectation, so the calling test fails and shows it. A probe that
    // could not be started ends up here as well.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return {"<probe hung>"};
    }
    // Drops empty lines, but a line such as "host " with nothing after the space is kept; the
    // tests for cleared addresses need it.
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Adds the command and path to the given object, so {"body": "error"} makes the service answer
// that path with the text error. A failed QCOMPARE leaves only this helper: the test is marked as
// failed, but its caller goes on.
void TestServiceWorkers::fault(const QString &path, const QJsonObject &fault)
{
    QJsonObject command = fault;
    command.insert("cmd", "fault");
    command.insert("path", path);
    QCOMPARE(m_services.control(command).value("ok").toBool(), true);
}

void TestServiceWorkers::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_accountFile = m_dir.path() + "/account.json";
    // The record starts with old.host and 1111, which the services never give out, so a stored
    // address can be told from an untouched one. The user number is the same as the site's, so a
    // stored membership shows in the UserId value instead.
    QJsonObject account{{"account", Account}, {"name", "王五"}, {"loginCode", Account}, {"token", "test-token-wangwu-01"},
                        {"signOnText", "wangwu-signon-secret"}, {"employeeId", "30003"},
                        {"onlineUserNumber", Uin}, {"onlineCompanyNumber", Company},
                        {"messageServerHost", "old.host"}, {"messageServerPort", "1111"},
                        {"companies", QJsonArray{QJsonObject{{"id", "C3001"}, {"name", "三公司"}}}}};
    QVERIFY(put(m_accountFile, QJsonDocument(account).toJson()));
    const QString world = m_dir.path() + "/world";
    // The normal answers of the services: one message server, the progress control switched on for
    // the account's company, and the application id and key the program uses by default, so that
    // its sign-on is accepted.
    QJsonObject w{{"imServers", QJsonArray{"127.0.0.1:23456"}},
                  {"companies", QJsonObject{{"C3001", QJsonObject{{"initJdkStatus", true}}}}},
                  {"sso", QJsonObject{{"appId", VekSSOUtils::AppIdDefault}, {"appKey", VekSSOUtils::AppKeyDefault}}}};
    QVERIFY(put(world + "/world.json", QJsonDocument(w).toJson()));
    QVERIFY(m_services.start({"--data", world, "--account", m_accountFile, "--log", m_dir.path() + "/requests.log"}));
    // Has to follow the start of the services, whose URLs and port go into config.ini.
    m_tree = layOut(true, false);
}

void TestServiceWorkers::init()
{
    // One log per test and row, so a row never sees calls of another. Spaces in the row name
    // become underscores, and the name follows the extension:
    // sso-holderProxyCalls.logsetting_0:_no_call.
    m_ssoLog = m_dir.path() + QStringLiteral("/sso-%1.log").arg(QTest::currentTestFunction())
        + QString(QTest::currentDataTag()).replace(' ', '_');
    QFile::remove(m_ssoLog);
    // A fault set by an earlier row must not answer in this one.
    m_services.control({{"cmd", "clear"}});
    PlatformRegistry::removeKey(ZelkRegPaths::Options);
    // Rows that expect "UserId none" rely on the value being absent beforehand.
    PlatformRegistry::removeValue(ZelkRegPaths::Root, "UserId");
}

// Without the Core/Service folder the holder gives null on every call. The membership thread must
// still signal its end, with the number from the sign-in unchanged and no UserId stored. The
// missing log shows that the component was never reached.
void TestServiceWorkers::holderWithoutServiceFolder()
{
    const QString bin = layOut(false);
    QCOMPARE(probe({"sso", "3"}, bin), QStringList({"null", "null", "null"}));
    const QStringList mervo = probe({"mervo"}, bin);
    QVERIFY2(mervo.contains("uin 4242") && mervo.contains("UserId none") && mervo.contains("signals 1"), qPrintable(mervo.join('|')));
    QVERIFY(!QFile::exists(m_ssoLog));
}

// What the holder hands the component, by the program's proxy setting.
void TestServiceWorkers::holderProxyCalls_data()
{
    QTest::addColumn<QVariantMap>("options");
    QTest::addColumn<QString>("expected"); // the setProxy record, "" for no call
    // The password setting is stored scrambled, so the row builds it with the program's own
    // scrambler and default key. The expected record says just "set", not the password.
    const QString scrambled = QString::fromStdString([] {
        std::string s;
        PlatformProxyScrambler::scramble("pw", PlatformProxyScrambler::DefaultKey, &s);
        return s;
    }());
    QTest::newRow("setting 0: no call") << QVariantMap{{"UseProxy", 0}, {"ProxyServer", "p.lan"}, {"ProxyPort", "8080"}} << "";
    QTest::newRow("setting 2, empty server: no call") << QVariantMap{{"UseProxy", 2}, {"ProxyType", 0}, {"ProxyPort", "8080"}} << "";
    QTest::newRow("HTTP without user: kind 1, null user and password")
        << QVariantMap{{"UseProxy", 2}, {"ProxyType", 0}, {"ProxyServer", "p.lan"}, {"ProxyPort", "8080"}}
        << "p.lan|8080|null|null|1";
    // The numbers are reversed between the two sides: ProxyType 0 (HTTP) becomes kind 1 for the
    // component, and ProxyType 1 (SOCKS5) becomes kind 0.
    QTest::newRow("SOCKS5 with user: kind 0")
        << QVariantMap{{"UseProxy", 2}, {"ProxyType", 1}, {"ProxyServer", "s.lan"}, {"ProxyPort", "1080"}, {"ProxyUser", "bob"}, {"ProxyPass", scrambled}}
        << "s.lan|1080|bob|set|0";
}

void TestServiceWorkers::holderProxyCalls()
{
    QFETCH(QVariantMap, options);
    QFETCH(QString, expected);
    for (auto it = options.begin(); it != options.end(); ++it) {
        // Numbers are stored as DWORD and the rest as strings, following the type each row gives
        // its value.
        if (it.value().type() == QVariant::Int)
            PlatformRegistry::setDWord(ZelkRegPaths::Options, it.key(), quint32(it.value().toInt()));
        else
            PlatformRegistry::setString(ZelkRegPaths::Options, it.key(), it.value().toString());
    }
    QCOMPARE(probe({"sso", "2"}), QStringList({"object", "object"}));
    QStringList calls;
    QStringList proxies;
    for (const QJsonObject &o : jsonLines(m_ssoLog)) {
        calls << o.value("call").toString();
        if (o.value("call") == "setProxy") {
            // Turns a JSON null into the word null, so it differs from an empty string. Going
            // through QVariant also gives text for numbers, where QJsonValue::toString would
            // return an empty string.
            auto text = [&](const char *k) { return o.value(k).isNull() ? QString("null") : o.value(k).toVariant().toString(); };
            proxies << QStringList{text("host"), text("port"), text("user"), text("password"), text("kind")}.join('|');
        }
    }
    // Initialised once; the proxy given before every use.
    QCOMPARE(calls.count("init"), 1);
    // The probe asked for the holder twice, so the same proxy record must appear twice, or not at
    // all when no call is expected.
    const QStringList twice = expected.isEmpty() ? QStringList() : QStringList({expected, expected});
    QCOMPARE(proxies, twice);
    // The application credentials never reach the record.
    QFile log(m_ssoLog);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray all = log.readAll();
    // The plain password is searched for together with a closing quote, that is, as the end of a
    // JSON string.
    QVERIFY(!all.contains(VekSSOUtils::AppKeyDefault) && !all.contains("pw\""));
}

void TestServiceWorkers::signOnThroughTinyproxy()
{
    ZelkTest::TinyproxyServer tinyproxy;
    QVERIFY(tinyproxy.start());
    PlatformRegistry::setDWord(ZelkRegPaths::Options, "UseProxy", 2);
    PlatformRegistry::setDWord(ZelkRegPaths::Options, "ProxyType", 0);
    PlatformRegistry::setString(ZelkRegPaths::Options, "ProxyServer", "127.0.0.1");
    PlatformRegistry::setString(ZelkRegPaths::Options, "ProxyPort", QString::number(tinyproxy.port()));
    const QStringList out = probe({"mervo"});
    QVERIFY2(out.contains("uin 4242") && out.contains("UserId 4242"), qPrintable(out.join('|')));
    // The numbers alone would also arrive over a direct connection, so the log must hold a
    // successful login that names this proxy's address.
    bool viaProxy = false;
    for (const QJsonObject &o : jsonLines(m_ssoLog))
        viaProxy = viaProxy || (o.value("call") == "login" && o.value("ok").toBool()
                                && o.value("proxy").toString() == QString("127.0.0.1:%1").arg(tinyproxy.port()));
    QVERIFY(viaProxy);

    // A proxy that is not there: the sign-on fails and changes nothing.
    PlatformRegistry::setString(ZelkRegPaths::Options, "ProxyPort", "1");
    // The successful run above has stored a UserId; it has to go, or a failed sign-on could not be
    // seen.
    PlatformRegistry::removeValue(ZelkRegPaths::Root, "UserId");
    const QStringList failed = probe({"mervo"});
    QVERIFY2(failed.contains("UserId none") && failed.contains("signals 1"), qPrintable(failed.join('|')));
}

void TestServiceWorkers::membershipStoresTheNumbers_data()
{
    QTest::addColumn<QString>("body"); // the userinfo answer; "" the stand-in's own
    QTest::addColumn<QString>("uin");  // "uin N" expected, "UserId none" when nothing changes
    QTest::newRow("the site's numbers") << "" << "4242";
    // UIN is expected as a JSON string. The number 99 is not taken over, but the answer still
    // counts as valid, so 0 is stored rather than nothing.
    QTest::newRow("UIN as a JSON number counts as 0") << R"({"UIN":99,"VipCompanyID":"5"})" << "0";
    QTest::newRow("error in lower case") << "error" << "none";
    QTest::newRow("not JSON") << "{broken" << "none";
}

// The value "none" means that the answer was rejected: no UserId is stored, and the record keeps
// 4242 and 77 from the sign-in. Otherwise the same number must be in both the registry and the
// record.
void TestServiceWorkers::membershipStoresTheNumbers()
{
    QFETCH(QString, body);
    QFETCH(QString, uin);
    if (!body.isEmpty())
        fault("/sso/userinfo", {{"body", body}});
    const QStringList out = probe({"mervo"});
    QVERIFY2(out.contains("signals 1"), qPrintable(out.join('|')));
    QVERIFY2(out.contains("UserId " + uin), qPrintable(out.join('|')));
    if (uin == "none")
        QVERIFY2(out.contains("uin 4242") && out.contains("company 77"), qPrintable(out.join('|')));
    else
        QVERIFY2(out.contains("uin " + uin), qPrintable(out.join('|')));
    // The other writer's fields are not touched.
    QVERIFY2(out.contains("host old.host") && out.contains("port 1111"), qPrintable(out.join('|')));
}

// The status is 1 for true, 0 for a value that is present but not true, and -1 when the answer
// gives no usable value. So a 1 in rightBackJson gives 0, while null or a missing field gives -1.
void TestServiceWorkers::progressControlAnswers_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<int>("status");
    auto body = [](const char *text) { return QJsonObject{{"body", text}}; };
    QTest::newRow("the site's answer") << QJsonObject() << 1;
    QTest::newRow("true") << body(R"({"success":true,"rightBackJson":true})") << 1;
    QTest::newRow("false") << body(R"({"success":true,"rightBackJson":false})") << 0;
    QTest::newRow("no rightBackJson") << body(R"({"success":true})") << -1;
    QTest::newRow("not a success") << body(R"({"success":false,"rightBackJson":true})") << -1;
    QTest::newRow("1 is not true") << body(R"({"success":true,"rightBackJson":1})") << 0;
    QTest::newRow("null") << body(R"({"success":true,"rightBackJson":null})") << -1;
    QTest::newRow("error") << body("error") << -1;
    QTest::newRow("an array") << body("[1]") << -1;
    QTest::newRow("silent") << QJsonObject{{"silent", true}} << -1;
}

void TestServiceWorkers::progressControlAnswers()
{
    QFETCH(QJsonObject, fault);
    QFETCH(int, status);
    // The fetched variable hides the method of the same name, hence the this->.
    if (!fault.isEmpty())
        this->fault("/api/employee/getInitJdkStatus", fault);
    const QStringList out = probe({"jdk"});
    // Compares the whole output, so a second status or a missing one fails as well.
    QCOMPARE(out, QStringList({QString("status %1").arg(status), "signals 1"}));
}

// Two kinds of bad answer are kept apart. An entry whose address is malformed clears host and
// port, while an answer without a readable Servers array leaves old.host and 1111 as they were.
void TestServiceWorkers::messageServerAddresses_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::newRow("the site's answer") << "" << "127.0.0.1" << "23456";
    QTest::newRow("host without port keeps the port") << R"({"Servers":[{"IMServer":"new.host"}]})" << "new.host" << "1111";
    QTest::newRow("two colons clear both") << R"({"Servers":[{"IMServer":"a:1:2"}]})" << "" << "";
    QTest::newRow("port 0 clears both") << R"({"Servers":[{"IMServer":"a:0"}]})" << "" << "";
    QTest::newRow("port 70000 clears both") << R"({"Servers":[{"IMServer":"a:70000"}]})" << "" << "";
    QTest::newRow("port not a number clears both") << R"({"Servers":[{"IMServer":"a:http"}]})" << "" << "";
    // x.host:1 is taken first, the object without IMServer and the bare 5 are passed over, then
    // z.host:2 replaces the first, which leaves z.host and 2.
    QTest::newRow("element without IMServer skipped, last wins")
        << R"({"Servers":[{"IMServer":"x.host:1"},{"Other":"y"},5,{"IMServer":"z.host:2"}]})" << "z.host" << "2";
    QTest::newRow("Servers not an array") << R"({"Servers":{"IMServer":"a:1"}})" << "old.host" << "1111";
    QTest::newRow("Error") << "Error" << "old.host" << "1111";
    QTest::newRow("broken JSON") << "{\"Servers\":[" << "old.host" << "1111";
}

void TestServiceWorkers::messageServerAddresses()
{
    QFETCH(QString, body);
    QFETCH(QString, host);
    QFETCH(QString, port);
    if (!body.isEmpty())
        fault("/api/cloud/doc/", {{"body", body}});
    const QStringList out = probe({"addget"});
    // contains() compares whole lines, so for the cleared rows "host " and "port " match just the
    // lines with an empty value.
    QVERIFY2(out.contains("host " + host) && out.contains("port " + port) && out.contains("signals 1"),
             qPrintable(out.join('|')));
    // The other writer's fields are not touched.
    QVERIFY2(out.contains("uin 4242"), qPrintable(out.join('|')));
}

// Two hundred rounds give the two threads many chances to overlap. The record left by the last
// round must hold the address from one writer and the number from the other.
void TestServiceWorkers::bothRecordWritersSurvive()
{
    const QStringList out = probe({"race", "200"});
    QVERIFY2(out.contains("lost 0") && out.contains("host 127.0.0.1") && out.contains("uin 4242"), qPrintable(out.join('|')));
}

// The login state against reachability (the check host is the stand-in's
// port, stopped and started); a reconnect reads the account anew, which
// then says the opposite of the state before.
void TestServiceWorkers::reconnectOverStateAndReachability_data()
{
    QTest::addColumn<QString>("result");   // the sign-in's result
    QTest::addColumn<QString>("after");    // what a reconnect would find
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("expected"); // "after N"
    // The states seen here are 2 for online, 3 for offline and 0 for not signed in. This row
    // starts at 2, and a reconnect finds offline, so 3 shows that it took place.
    QTest::newRow("online, unreachable: reconnect") << "online" << "offline" << false << "after 3";
    QTest::newRow("online, reachable: none") << "online" << "offline" << true << "after 2";
    QTest::newRow("offline, reachable: reconnect") << "offline" << "online" << true << "after 2";
    QTest::newRow("offline, unreachable: none") << "offline" << "online" << false << "after 3";
    // The network is unreachable and a login would now succeed, but a session that never began is
    // not reconnected, so the state stays 0.
    QTest::newRow("not signed in: none") << "fail" << "online" << false << "after 0";
}

void TestServiceWorkers::reconnectOverStateAndReachability()
{
    QFETCH(QString, result);
    QFETCH(QString, after);
    QFETCH(bool, reachable);
    QFETCH(QString, expected);
    const quint16 port = m_services.port();
    // Stopped before the probe starts, so that the check for a connection finds the port closed.
    if (!reachable)
        m_services.stop();
    qputenv("ZELK_LOGIN_RESULT", result.toUtf8());
    const QStringList out = probe({"loginauto", after});
    // Unset before any check, because a failing QVERIFY returns at once and would leave the
    // variable to later tests.
    qunsetenv("ZELK_LOGIN_RESULT");
    if (!reachable) {
        // Back on the same port for the next rows.
        QVERIFY(m_services.start({"--data", m_dir.path() + "/world", "--account", m_accountFile, "--log",
                                  m_dir.path() + "/requests.log"}));
        // config.ini carries the services' addresses, so the default tree is laid out again after
        // the restart.
        m_tree = layOut(true);
    }
    Q_UNUSED(port);
    QVERIFY2(out.contains(expected) && out.contains("signals 1"), qPrintable(out.join('|')));
}

void TestServiceWorkers::kickOut_data()
{
    QTest::addColumn<bool>("library");
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("kicked out") << true << "1" << QStringList{"kicked 1", "signals 1"};
    QTest::newRow("still signed in") << true << "0" << QStringList{"kicked 0", "signals 1"};
    // The flag says kicked out, but without the library there is nothing to ask, and the thread
    // does not even signal its end.
    QTest::newRow("no plug-in: no signal") << false << "1" << QStringList{"kicked 0", "signals 0"};
}

void TestServiceWorkers::kickOut()
{
    QFETCH(bool, library);
    QFETCH(QString, flag);
    QFETCH(QStringList, expected);
    // Needs a tree of its own, since the default one has no file transfer library.
    const QString bin = layOut(true, library);
    qputenv("ZELK_FILETRANS_KICKED_OUT", flag.toUtf8());
    const QStringList out = probe({"kickout"}, bin);
    qunsetenv("ZELK_FILETRANS_KICKED_OUT");
    QCOMPARE(out, expected);
}

// The thread just signals that it has finished. The component logs its initialisation, so a
// missing log means that this thread never used it.
void TestServiceWorkers::activeVipOnlyReports()
{
    QCOMPARE(probe({"vip"}), QStringList{"signals 1"});
    QVERIFY(!QFile::exists(m_ssoLog));
}

// The class with Q_OBJECT is declared in this source file, so its moc output is included below.
ZELK_TEST_MAIN(TestServiceWorkers)
#include "tst_serviceworkers.moc"
