/*
 * Drives the login library through its exported functions, the way a program that loads it at run
 * time would. An account JSON file and the ZELK_LOGIN_ variables decide how a sign-in ends, and
 * the tests then check the state, the signals and the user record copied out. The interface
 * pointers are fetched once and shared by the tests, so whatever the library remembers passes from
 * one test to the next. The variables are reset before each test and the user is logged out after
 * it. The last test installs the library into a temporary folder and loads that copy.
 */
#include "Interfaces/VekLoginExports.h"
#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "Interfaces/VekLoginRecord.h"
#include "Interfaces/VekSSOIntf.h"
#include "ZelkTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QtTest>

#include <cstdlib>

namespace {

// The shared account has no "result" entry, so a sign-in with it succeeds unless a variable says
// otherwise. The failCode of 7 comes into play when one asks for a failure. "company" has to be
// the id of an entry in "companies", or the sign-in is refused.
const QByteArray AccountJson = R"({
  "account": "wangfang", "name": "王芳", "loginCode": "wf001", "token": "tok-wf",
  "employeeId": "E-77", "organizationId": "ORG-9", "role": 1, "userId": 4242,
  "firstText": "王芳，早上好",
  "companies": [{"id": "C1", "name": "甲公司"}, {"id": "C2", "name": "乙公司"}],
  "company": "C1", "failCode": 7
})";

// Returns the full path, or an empty string if the file cannot be opened. An existing file of that
// name is overwritten. The QFile closes as the function returns, so the contents are on disk
// before the caller uses the path.
QString writeAccount(const QString &name, const QByteArray &json)
{
    const QString path = QDir::current().filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(json);
    return path;
}

} // namespace

class TestVekLoginStandin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void demoAccountWithoutFile();
    void signIn_data();
    void signIn();
    void recordFromTheAccountFile();
    void switchCompany();
    void currentUserKeepsWhatWasSet();
    void options();
    void singleSignOnTicket();
    void installedWhereTheProgramsLook();

private:
    // The three interfaces belong to the library and are not deleted here.
    VekLoginIntf *m_login = nullptr;
    VekLoginOptionIntf *m_option = nullptr;
    VekSSOIntf *m_sso = nullptr;
    // Path of the shared account file, written once and put back into the environment before each
    // test.
    QString m_account;
};

void TestVekLoginStandin::initTestCase()
{
    const QString path = VekLoginLibrary::cachedDllPath();
    QVERIFY(!path.isEmpty());
    // The static resolve() loads the library and gives back a bare function address, or null. The
    // cast has to match the real signature, since the compiler cannot check it.
    auto getLogin = reinterpret_cast<VekGetLoginIntfFunc>(QLibrary::resolve(path, VekLoginExports::GetLoginIntf));
    auto getSso = reinterpret_cast<VekGetSSOIntfFunc>(QLibrary::resolve(path, VekLoginExports::GetSSOIntf));
    QVERIFY(getLogin && getSso);
    // Looked up to prove the export exists, but not called, as the interfaces are needed until the
    // last test.
    QVERIFY(QLibrary::resolve(path, VekLoginExports::Release));
    m_login = getLogin();
    // A second call must return the same object. Signal spies and later calls all rely on there
    // being one shared login.
    QCOMPARE(getLogin(), m_login);
    m_option = VekLoginLibrary::loginOptionIntf();
    m_sso = getSso();
    QVERIFY(m_option && m_sso);
    m_account = writeAccount(QStringLiteral("account.json"), AccountJson);
    QVERIFY(!m_account.isEmpty());
}

// Qt Test calls this before each data row too, so a variable set for one sign-in row does not leak
// into the next.
void TestVekLoginStandin::init()
{
    qputenv("ZELK_LOGIN_ACCOUNT", QFile::encodeName(m_account));
    qunsetenv("ZELK_LOGIN_RESULT");
    qunsetenv("ZELK_LOGIN_COMPANY");
}

void TestVekLoginStandin::cleanup()
{
    // Runs even when a test has stopped at a failed check, so the next one starts signed out.
    m_login->logout();
}

void TestVekLoginStandin::demoAccountWithoutFile()
{
    qunsetenv("ZELK_LOGIN_ACCOUNT");
    // login() finishes before it returns, so the state can be read on the next line without
    // running an event loop.
    m_login->login();
    QCOMPARE(m_login->loginState(), int(VekLoginIntf::Online));
    VekLoginRecord r;
    QVERIFY(VekLoginLibrary::copyCurrentUser(&r));
    QCOMPARE(r.userName, QStringLiteral("张伟"));
    QVERIFY(!r.token.isEmpty());
    QVERIFY(!r.loginCode.isEmpty());
    QVERIFY(!r.companyLine.isEmpty());
}

// A state of 2 is online and 3 is offline, and both count as signed in; the rows that fail or
// cancel end at 0. A failCode of -1 marks a setup that the library itself rejects, which also logs
// a warning. A variable takes precedence over the file's "result".
void TestVekLoginStandin::signIn_data()
{
    QTest::addColumn<QByteArray>("accountJson"); // empty: the shared account file
    QTest::addColumn<QByteArray>("resultEnv");   // empty: unset
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("successes");
    QTest::addColumn<int>("offlines");
    QTest::addColumn<int>("cancels");
    QTest::addColumn<int>("failCode"); // 0: no failure signal

    QTest::newRow("online") << QByteArray() << QByteArray() << 2 << 1 << 0 << 0 << 0;
    // An offline sign-in is still a success, so both signals are expected once.
    QTest::newRow("offline by variable") << QByteArray() << QByteArray("offline") << 3 << 1 << 1 << 0 << 0;
    QTest::newRow("fail by variable: file's code") << QByteArray() << QByteArray("fail") << 0 << 0 << 0 << 0 << 7;
    QTest::newRow("cancel by variable") << QByteArray() << QByteArray("cancel") << 0 << 0 << 0 << 1 << 0;
    QTest::newRow("offline by file") << QByteArray(R"({"account":"a","result":"offline"})") << QByteArray() << 3
                                     << 1 << 1 << 0 << 0;
    QTest::newRow("fail by file") << QByteArray(R"({"account":"a","result":"fail","failCode":12})") << QByteArray()
                                  << 0 << 0 << 0 << 0 << 12;
    QTest::newRow("variable beats file") << QByteArray(R"({"account":"a","result":"fail"})")
                                         << QByteArray("online") << 2 << 1 << 0 << 0 << 0;
    QTest::newRow("unknown result") << QByteArray() << QByteArray("maybe") << 0 << 0 << 0 << 0 << -1;
    QTest::newRow("not JSON") << QByteArray("account=a") << QByteArray() << 0 << 0 << 0 << 0 << -1;
    QTest::newRow("no account") << QByteArray(R"({"name":"x"})") << QByteArray() << 0 << 0 << 0 << 0 << -1;
    // C9 is not among the listed companies, so the sign-in is refused instead of falling back to
    // C1.
    QTest::newRow("unknown company") << QByteArray(R"({"account":"a","company":"C9","companies":[{"id":"C1"}]})")
                                     << QByteArray() << 0 << 0 << 0 << 0 << -1;
}

void TestVekLoginStandin::signIn()
{
    QFETCH(QByteArray, accountJson);
    QFETCH(QByteArray, resultEnv);
    QFETCH(int, state);
    QFETCH(int, successes);
    QFETCH(int, offlines);
    QFETCH(int, cancels);
    QFETCH(int, failCode);

    // Each row with its own JSON overwrites row.json. An empty column keeps the shared file that
    // init() chose.
    if (!accountJson.isEmpty())
        qputenv("ZELK_LOGIN_ACCOUNT", QFile::encodeName(writeAccount(QStringLiteral("row.json"), accountJson)));
    if (!resultEnv.isEmpty())
        qputenv("ZELK_LOGIN_RESULT", resultEnv);

    // The spies must exist before login(), because the signals are emitted during that call.
    QSignalSpy logining(m_login, &VekLoginIntf::sigLogining);
    QSignalSpy success(m_login, &VekLoginIntf::sigLoginSuccess);
    QSignalSpy offline(m_login, &VekLoginIntf::sigOffline);
    QSignalSpy cancel(m_login, &VekLoginIntf::sigCancel);
    QSignalSpy fail(m_login, &VekLoginIntf::sigLoginFail);
    // This has to come before the message is logged. It also makes the test fail if no such
    // warning appears, so it checks the warning as well as hiding it.
    if (failCode == -1)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^VekLogin stand-in:")));
    m_login->login();

    QCOMPARE(logining.count(), 1);
    QCOMPARE(m_login->loginState(), state);
    QCOMPARE(m_login->isLogin(), state == 2 || state == 3);
    QCOMPARE(success.count(), successes);
    QCOMPARE(offline.count(), offlines);
    QCOMPARE(cancel.count(), cancels);
    // -1 counts as a failure too: the signal is expected once, with -1 as its argument.
    QCOMPARE(fail.count(), failCode ? 1 : 0);
    if (failCode)
        QCOMPARE(fail.first().first().toInt(), failCode);

    VekLoginRecord r;
    // Copying the record works even after a failed or cancelled sign-in. What tells the cases
    // apart is the login code, which is empty unless the sign-in succeeded.
    QVERIFY(VekLoginLibrary::copyCurrentUser(&r));
    QCOMPARE(r.loginCode.isEmpty(), successes == 0);
}

void TestVekLoginStandin::recordFromTheAccountFile()
{
    QSignalSpy success(m_login, &VekLoginIntf::sigLoginSuccess);
    m_login->login();
    QCOMPARE(success.count(), 1);
    QCOMPARE(success.first().first().value<TvUserInfo>().loginCode(), QStringLiteral("wf001"));
    QCOMPARE(m_login->firstText, QStringLiteral("王芳，早上好"));

    VekLoginRecord r;
    QVERIFY(VekLoginLibrary::copyCurrentUser(&r));
    // Several fields change name between file and record: "name" becomes userName, "account"
    // becomes accountLine and "organizationId" becomes cloudAccountId. companyLine is looked up,
    // as "company" holds the id C1 and the matching entry supplies the name.
    QCOMPARE(r.userName, QStringLiteral("王芳"));
    QCOMPARE(r.accountLine, QStringLiteral("wangfang"));
    QCOMPARE(r.token, QStringLiteral("tok-wf"));
    QCOMPARE(r.loginCode, QStringLiteral("wf001"));
    QCOMPARE(r.employeeId, QStringLiteral("E-77"));
    QCOMPARE(r.cloudAccountId, QStringLiteral("ORG-9"));
    QCOMPARE(r.companyId, QStringLiteral("C1"));
    QCOMPARE(r.companyLine, QStringLiteral("甲公司"));
    QCOMPARE(r.role, 1);
    QCOMPARE(m_option->userInfo()->userId, 4242);

    QSignalSpy logout(m_login, &VekLoginIntf::sigLogout);
    m_login->logout();
    QCOMPARE(logout.count(), 1);
    QCOMPARE(m_login->loginState(), int(VekLoginIntf::NotSignedIn));
    // r still holds the old values, so it is filled again. The copy succeeds after logout but must
    // no longer carry a token.
    QVERIFY(VekLoginLibrary::copyCurrentUser(&r));
    QVERIFY(r.token.isEmpty());
}

void TestVekLoginStandin::switchCompany()
{
    m_login->login();
    QCOMPARE(m_option->currentAccountOption().companyName, QStringLiteral("甲公司"));
    QCOMPARE(m_option->currentAccountOption().companies.size(), 2);

    // An unknown id logs a warning and leaves the current session as it was.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no company")));
    m_option->switchCompany(QStringLiteral("C9"));
    QCOMPARE(m_login->loginState(), int(VekLoginIntf::Online));

    // A valid switch signs the user out and remembers the choice. loginForCompanySwitch() then
    // signs in to C2, although the file still names C1.
    m_option->switchCompany(QStringLiteral("C2"));
    QCOMPARE(m_login->loginState(), int(VekLoginIntf::NotSignedIn));
    m_login->loginForCompanySwitch();
    QCOMPARE(m_login->loginState(), int(VekLoginIntf::Online));
    VekLoginRecord r;
    QVERIFY(VekLoginLibrary::copyCurrentUser(&r));
    QCOMPARE(r.companyId, QStringLiteral("C2"));
    QCOMPARE(r.companyLine, QStringLiteral("乙公司"));
    QCOMPARE(m_option->currentAccountOption().companyName, QStringLiteral("乙公司"));

    // Back, so that later tests start in the file's company.
    m_option->switchCompany(QStringLiteral("C1"));
    // The switch alone leaves the user signed out, so this second step is needed before the record
    // can show C1 again.
    m_login->loginForCompanySwitch();
    QVERIFY(VekLoginLibrary::copyCurrentUser(&r));
    QCOMPARE(r.companyId, QStringLiteral("C1"));
}

void TestVekLoginStandin::currentUserKeepsWhatWasSet()
{
    m_login->login();
    VekLoginRecord r;
    QVERIFY(VekLoginLibrary::copyCurrentUser(&r));
    r.messageServerHost = QStringLiteral("127.0.0.1");
    r.messageServerPort = QStringLiteral("6600");
    // The whole record is replaced. The token survives because r began as a copy of the current
    // user; a record built from scratch would lose it.
    m_option->setCurrentUser(r);
    VekLoginRecord again;
    QVERIFY(VekLoginLibrary::copyCurrentUser(&again));
    QCOMPARE(again.messageServerHost, QStringLiteral("127.0.0.1"));
    QCOMPARE(again.messageServerPort, QStringLiteral("6600"));
    QCOMPARE(again.token, QStringLiteral("tok-wf"));

    // A pointer handed out stays valid and unchanged until this thread asks again.
    VekLoginRecord *held = m_option->currentUser();
    // r is a separate copy, so this line leaves held alone. The next one changes the library's own
    // record, and held must still show the old token after that.
    r.token = QStringLiteral("changed");
    m_option->setCurrentUser(r);
    QCOMPARE(held->token, QStringLiteral("tok-wf"));
}

void TestVekLoginStandin::options()
{
    // cleanup() signed the user out after the previous test, so the last name has to be known
    // without a session.
    QCOMPARE(m_option->lastUserName(), QStringLiteral("wangfang"));
    QVERIFY(m_option->loginOption(QStringLiteral("wangfang")).autoLogin);
    QVERIFY(!m_option->loginOption(QStringLiteral("someone")).autoLogin);
    m_option->setAutoLogin(false);
    QVERIFY(!m_option->loginOption(QStringLiteral("wangfang")).autoLogin);
    m_option->setAutoLogin(true);
    // This lookup goes by login code, whereas loginOption() goes by account name. Both must see
    // the same setting.
    QVERIFY(m_option->accountOption(QStringLiteral("wf001")).autoLogin);
    // Forgets the last name together with its automatic sign-in. The login below brings the name
    // back.
    m_option->clearLogin();
    QCOMPARE(m_option->lastUserName(), QString());
    QVERIFY(!m_option->loginOption(QStringLiteral("wangfang")).autoLogin);
    m_login->login();
    QCOMPARE(m_option->lastUserName(), QStringLiteral("wangfang"));
}

void TestVekLoginStandin::singleSignOnTicket()
{
    // Starts as a non-null dummy, so finding null afterwards proves that the call wrote to it.
    wchar_t *result = reinterpret_cast<wchar_t *>(1);
    const std::wstring url = L"http://127.0.0.1:9/page?a=1";
    m_sso->ticketUrl(url.c_str(), &result);
    QVERIFY(result == nullptr); // signed out

    m_login->login();
    QCOMPARE(m_sso->ticketUrl(url.c_str(), &result), 0L);
    QVERIFY(result);
    // The text is copied before the buffer is released. The caller owns that buffer and frees it
    // with free(), so the library has to allocate it from the same C heap.
    const QString text = QString::fromWCharArray(result);
    std::free(result);
    // The address already has a query, so the ticket is joined with '&'. Its value is "ST-"
    // followed by the login code wf001.
    QCOMPARE(text, QStringLiteral("http://127.0.0.1:9/page?a=1&ticket=ST-wf001"));
}

void TestVekLoginStandin::installedWhereTheProgramsLook()
{
    QTemporaryDir prefix;
    QProcess install;
    // CMAKE_COMMAND must hold the path of cmake. Installing just the VekLogin component into a
    // temporary prefix leaves the real system untouched.
    install.start(qEnvironmentVariable("CMAKE_COMMAND"),
                  {QStringLiteral("--install"), ZelkTestEnvironment::buildDir(), QStringLiteral("--component"),
                   QStringLiteral("VekLogin"), QStringLiteral("--prefix"), prefix.path()});
    QVERIFY(install.waitForFinished(60000));
    QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());

    const QString expected = prefix.filePath(QStringLiteral("Core/Service/") + VekLoginLibrary::fileName());
    // Programs in either folder must be led to the one copy in Core/Service. The folders are
    // created here so that the lookup starts from real paths.
    for (const char *program : {"Core/Bin", "Core/Common"}) {
        const QString appDir = prefix.filePath(QString::fromLatin1(program));
        QVERIFY(QDir().mkpath(appDir));
        QCOMPARE(VekLoginLibrary::dllPath(appDir), expected);
    }
    // Loading the installed file shows that it works from its new place, not merely that it was
    // copied there.
    QLibrary installed(expected);
    QVERIFY2(installed.load(), qPrintable(installed.errorString()));
    for (const char *name : {VekLoginExports::GetLoginIntf, VekLoginExports::GetLoginOptionIntf,
                             VekLoginExports::GetSSOIntf, VekLoginExports::Release})
        QVERIFY2(installed.resolve(name), name);
}

ZELK_TEST_MAIN(TestVekLoginStandin)
#include "tst_veklogin_standin.moc"
