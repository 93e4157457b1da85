// The usage-record uploader of the shared library against the real
// web-services stand-in: what a record carries, order and retries across a
// restart of the service, refused records, the queue bound, the
// user-experience option; and, through a driver process, the first calls,
// a first call from a thread without event loop and the end of the program.

#include "CommonFunc/ZelkUserDataLogUtils.h"
#include "Interfaces/VekLoginExports.h"
#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "Common/system/ZelkClientAddress.h"
#include "Common/system/ZelkConfigIni.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/PlatformVersionBlock.h"
#include "Base/ZelkConstants.h"
#include "WebTestWorld.h"
#include "ZelkMessageCapture.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestWebServices.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One attempt to post a record, taken from one line of the service's request log. A record that
// was retried therefore appears several times, with a status for each attempt.
struct Posted
{
    QString operation;
    int status = 0;
    bool complete = false; // the whole answer went out
    QJsonObject body;
    // The whole log line, needed for what is not in the body: headers, signature and token.
    QJsonObject entry;
};

const QString AppVersion = QStringLiteral("3.1.4.1");

QString driver()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/zelk_usagelog_driver");
}

} // namespace

class TestUserDataLogUtils : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void recordCarriesSevenMembers();
    void survivesARestartInOrder();
    void faultsOfOneRecord_data();
    void faultsOfOneRecord();
    void queueKeepsTheNewest();
    void userExperienceOffSendsNothing();
    void clientAddressText_data();
    void clientAddressText();
    void localAddressesLeaveLoopbackOut();
    void firstCallsFromManyThreadsMakeOneWorker();
    void firstCallWithoutEventLoopStillRetries();
    void endOfProgramPostsTheQueue();
    void endOfProgramWaitIsBounded();

private:
    QList<Posted> posted(const QString &prefix) const;
    QStringList delivered(const QString &prefix) const;
    bool waitDelivered(const QString &prefix, int count);
    bool restartServer();
    bool stopBetweenAnswers(const QString &prefix, int total);
    int postCount();
    QJsonObject fault(const QString &text);
    QByteArray runDriver(const QStringList &args, int timeoutMs, QByteArray *err = nullptr);

    QTemporaryDir m_dir;
    QString m_world;
    QString m_account;
    // The same path is handed to the service at each start, so the log covers the time before and
    // after a restart.
    QString m_log;
    ZelkTestWebServices m_server;
    // Changes with each restart of the service; the website setting has to be rewritten along with
    // it.
    quint16 m_port = 0;
};

void TestUserDataLogUtils::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_world = m_dir.path() + QStringLiteral("/world");
    m_account = WebTestWorld::write(m_world);
    m_log = m_dir.path() + QStringLiteral("/requests.log");
    WebTestWorld::setSigningKey();
    QVERIFY(m_server.start({"--data", m_world, "--account", m_account, "--log", m_log}));
    m_port = m_server.port();

    // The blanks around the address are part of the test: uploads succeed only if the setting is
    // trimmed before use.
    ZelkConfigIni::setValue(ZelkSiteSettings::LogWebsiteKey, QStringLiteral(" http://127.0.0.1:%1 ").arg(m_port));
    // Small values keep the retries well inside the waits of the tests. A test that needs other
    // timing sets its own value and puts this one back.
    ZelkConfigIni::setValue(ZelkUsageLogSettings::PeriodKey, 100);
    ZelkConfigIni::setValue(ZelkUsageLogSettings::RetryCapKey, 400);
    ZelkConfigIni::setValue(QStringLiteral("Network/ServerTimeout"), 3);

    // The main program beside the library, with its version block.
    const QString appDir = m_dir.path() + QStringLiteral("/Core/Bin");
    QVERIFY(QDir().mkpath(appDir));
    PlatformVersionBlock::Info info;
    info.product[0] = 3;
    info.language = 0x0804;
    info.codePage = 0x04b0;
    info.fileVersion = AppVersion;
    QFile program(appDir + QStringLiteral("/Zelk"));
    QVERIFY(program.open(QIODevice::WriteOnly));
    // The block follows 100 bytes of filler, so the version has to be found inside the file and
    // not at its start. The file is read for its version and need not be runnable.
    program.write(QByteArray(100, 'x') + PlatformVersionBlock::encode(info));
    program.close();
    qputenv("ZELK_APP_DIR", QFile::encodeName(appDir));

    // The login stand-in beside the test program, signed in as its demo account.
    const QString login = VekLoginLibrary::cachedDllPath();
    QVERIFY2(!login.isEmpty(), "the login stand-in is not beside the test program");
    auto getLogin = reinterpret_cast<VekGetLoginIntfFunc>(QLibrary::resolve(login, VekLoginExports::GetLoginIntf));
    QVERIFY(getLogin);
    getLogin()->login();
    QCOMPARE(getLogin()->loginState(), int(VekLoginIntf::Online));
}

void TestUserDataLogUtils::init()
{
    // userExperienceOffSendsNothing() writes this value, and a failure halfway through would leave
    // it at "false" and silence the later tests. Removing it gives each test the unset option.
    PlatformRegistry::removeValue(ZelkUserExperienceSetting::KeyPath, ZelkUserExperienceSetting::Value);
    m_server.control(QJsonObject{{"cmd", "clear"}});
}

// Reads the log afresh on each call and returns the attempts of one test in log order, failed ones
// included. All tests share the log, so each uses a prefix of its own; the added dash makes "m"
// match "m-a" but not "more-1". A missing log gives an empty list.
QList<Posted> TestUserDataLogUtils::posted(const QString &prefix) const
{
    QList<Posted> out;
    QFile f(m_log);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // A blank or half-written line does not parse and gives an empty object, which the target
        // check below then skips.
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.value("target").toString() != QLatin1String("/api/client/log"))
            continue;
        // The body was logged as a string that itself holds JSON, so it needs a second parse.
        const QJsonObject body = QJsonDocument::fromJson(entry.value("body").toString().toUtf8()).object();
        const QString operation = body.value("modularOperation").toString();
        if (!operation.startsWith(prefix + QLatin1Char('-')))
            continue;
        out.append(Posted{operation, entry.value("status").toInt(),
                          entry.value("outcome").toString() == QLatin1String("complete"), body, entry});
    }
    return out;
}

// Keeps the attempts that were answered 200 in full. A record delivered twice is listed twice, so
// comparing this list with an exact one finds duplicates as well as losses and wrong order.
QStringList TestUserDataLogUtils::delivered(const QString &prefix) const
{
    QStringList out;
    for (const Posted &p : posted(prefix)) {
        if (p.status == 200 && p.complete)
            out << p.operation;
    }
    return out;
}

// Waits while records keep arriving: many records take long on a loaded
// machine, so only a stretch without any new one counts as a hang.
bool TestUserDataLogUtils::waitDelivered(const QString &prefix, int count)
{
    int seen = delivered(prefix).size();
    QDeadlineTimer deadline(ZelkTestHangMs);
    while (seen < count && !deadline.hasExpired()) {
        QTest::qWait(50);
        const int now = delivered(prefix).size();
        if (now > seen)
            deadline.setRemainingTime(ZelkTestHangMs);
        seen = now;
    }
    // More records than asked for also count as success here; a caller that needs an exact set
    // compares delivered() afterwards.
    return seen >= count;
}

// The service comes back on a port of its own, and the setting follows it:
// the port it had may meanwhile belong to another program.
bool TestUserDataLogUtils::restartServer()
{
    m_server.stop();
    if (!m_server.start({"--data", m_world, "--account", m_account, "--log", m_log}))
        return false;
    m_port = m_server.port();
    return ZelkConfigIni::setValue(ZelkSiteSettings::LogWebsiteKey, QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

// Asks the running service for its own count. It includes posts that are still waiting for an
// answer, which is what stopBetweenAnswers() watches for.
int TestUserDataLogUtils::postCount()
{
    const QJsonObject answer = m_server.control(QJsonObject{{"cmd", "requests"}});
    return answer.value("requests").toObject().value("/api/client/log").toInt();
}

// Stops the service between two answers. A kill just after an answer left,
// before its log line was written, would hide a record that was delivered;
// so from now on posts get no answer, and once one hangs (or all [total]
// are in) every earlier answer has its line.
bool TestUserDataLogUtils::stopBetweenAnswers(const QString &prefix, int total)
{
    // Without a "count" the fault is not limited to a number of posts, so it holds until the
    // service is stopped below.
    if (!fault(R"({"silent":true})").value("ok").toBool())
        return false;
    // Taken after the fault is in force, so any increase from here on is a post that will hang.
    // Read earlier, the count could also rise through a post that still gets its answer.
    const int before = postCount();
    QDeadlineTimer deadline(ZelkTestHangMs);
    // Ends on a new hanging post, or when everything is delivered and no further post would come.
    // The service is stopped even after a timeout, which the return value then reports.
    while (postCount() == before && delivered(prefix).size() < total && !deadline.hasExpired())
        QTest::qWait(20);
    m_server.stop();
    return !deadline.hasExpired();
}

// Completes a short JSON text such as {"status":503,"count":2} with the command and the path of
// the usage log, so the fault hits that path. Callers check "ok" in the answer, since a fault that
// was not accepted would let a test pass for the wrong reason.
QJsonObject TestUserDataLogUtils::fault(const QString &text)
{
    QJsonObject command = QJsonDocument::fromJson(text.toUtf8()).object();
    command.insert("cmd", "fault");
    command.insert("path", "/api/client/log");
    return m_server.control(command);
}

// Returns the driver's standard output, or "not started" or "hung" in its place, so callers can
// compare one value. The error output is filled in only when the driver ended by itself within the
// time limit.
QByteArray TestUserDataLogUtils::runDriver(const QStringList &args, int timeoutMs, QByteArray *err)
{
    QProcess p;
    p.start(driver(), args);
    if (!p.waitForStarted(ZelkTestHangMs))
        return "not started";
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        return "hung";
    }
    if (err)
        *err = p.readAllStandardError();
    return p.readAllStandardOutput();
}

void TestUserDataLogUtils::recordCarriesSevenMembers()
{
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("m-a"), QStringLiteral("b"), QStringLiteral("c"),
                                          QStringLiteral("dd-unused"), QStringLiteral("ee-unused"),
                                          QStringLiteral("ff-unused"), QStringLiteral("gg-unused"));
    QVERIFY(waitDelivered(QStringLiteral("m"), 1));
    const Posted p = posted(QStringLiteral("m")).first();
    // QJsonObject::keys() is sorted, so the expected names stand in alphabetical order; a member
    // too many fails just like a missing one.
    QCOMPARE(p.body.keys(), (QStringList{"clientIp", "clientModular", "clientRemarks", "clientType", "employeeId",
                                         "modularOperation", "recordTime"}));
    QCOMPARE(p.body.value("modularOperation").toString(), QStringLiteral("m-a"));
    QCOMPARE(p.body.value("clientModular").toString(), QStringLiteral("b"));
    QCOMPARE(p.body.value("clientRemarks").toString(), QStringLiteral("cZelk[V%1]\r\n").arg(AppVersion));
    QCOMPARE(p.body.value("clientType").toString(), QStringLiteral("PC"));
    QCOMPARE(p.body.value("employeeId").toString(), QStringLiteral("10001"));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                .match(p.body.value("recordTime").toString())
                .hasMatch());
    QVERIFY(!p.body.value("clientIp").toString().isEmpty());
    // Searches the whole log line and not just the body, so the four last arguments may not turn
    // up in a header either.
    const QByteArray line = QJsonDocument(p.entry).toJson();
    QVERIFY(!line.contains("-unused"));
    // Signed as the signed-in user, sent as a form, without cookies.
    QCOMPARE(p.entry.value("signature").toString(), QStringLiteral("ok"));
    QCOMPARE(p.entry.value("token").toString(), QStringLiteral("ok"));
    const QJsonObject headers = p.entry.value("headers").toObject();
    QCOMPARE(headers.value("content-type").toString(), QStringLiteral("application/x-www-form-urlencoded"));
    QVERIFY(!headers.contains("cookie"));
}

void TestUserDataLogUtils::survivesARestartInOrder()
{
    const QString prefix = QStringLiteral("restart");
    for (int i = 1; i <= 100; ++i)
        ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("%1-%2").arg(prefix).arg(i, 3, 10, QLatin1Char('0')),
                                              QStringLiteral("主程序"), QString());
    // Gives the first posts a moment to go out, so that the stop tends to fall in the middle of
    // the first hundred.
    QTest::qWait(30);
    QVERIFY(stopBetweenAnswers(prefix, 100));
    // These 200 records are queued while the service is down and must line up behind what is left
    // of the first hundred.
    for (int i = 101; i <= 300; ++i)
        ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("%1-%2").arg(prefix).arg(i, 3, 10, QLatin1Char('0')),
                                              QStringLiteral("主程序"), QString());
    QTest::qWait(600); // failures while it is away
    QVERIFY(restartServer());
    // 300 signed posts one after another: on a loaded machine that takes
    // minutes rather than seconds.
    QVERIFY(waitDelivered(prefix, 300));

    QStringList expected;
    for (int i = 1; i <= 300; ++i)
        expected << QStringLiteral("%1-%2").arg(prefix).arg(i, 3, 10, QLatin1Char('0'));
    // An exact comparison from restart-001 to restart-300: a lost, repeated or overtaking record
    // fails.
    QCOMPARE(delivered(prefix), expected);
}

void TestUserDataLogUtils::faultsOfOneRecord_data()
{
    QTest::addColumn<QString>("faultText");
    QTest::addColumn<QStringList>("expected");
    const QStringList all{"1", "2", "3"};
    // Refused for good: dropped, the others go on.
    QTest::newRow("400") << R"({"status":400,"count":1})" << QStringList{"2", "3"};
    QTest::newRow("404") << R"({"status":404,"count":1})" << QStringList{"2", "3"};
    QTest::newRow("413") << R"({"status":413,"count":1})" << QStringList{"2", "3"};
    QTest::newRow("422") << R"({"status":422,"count":1})" << QStringList{"2", "3"};
    // A refused sign-in: kept and tried again later (a later token may be
    // accepted), behind the others, which are not held up.
    QTest::newRow("401") << R"({"status":401,"count":1})" << QStringList{"2", "3", "1"};
    QTest::newRow("403") << R"({"status":403,"count":1})" << QStringList{"2", "3", "1"};
    // Passing faults: the record is tried again.
    QTest::newRow("503 twice") << R"({"status":503,"count":2})" << all;
    QTest::newRow("500") << R"({"status":500,"count":1})" << all;
    QTest::newRow("408") << R"({"status":408,"count":1})" << all;
    QTest::newRow("429") << R"({"status":429,"count":1})" << all;
    // No answer comes at all, so the second attempt can start only after the uploader has given up
    // waiting for the first.
    QTest::newRow("silent") << R"({"silent":true,"count":1})" << all;
    QTest::newRow("cut answer") << R"({"truncate":true,"count":1})" << all;
}

void TestUserDataLogUtils::faultsOfOneRecord()
{
    QFETCH(QString, faultText);
    QFETCH(QStringList, expected);
    QVERIFY(fault(faultText).value("ok").toBool());
    // The row name becomes part of the prefix, without blanks: "503 twice" gives "fault503twice".
    // This keeps the rows apart in the common log.
    const QString prefix = QStringLiteral("fault%1").arg(QTest::currentDataTag()).remove(QLatin1Char(' '));
    for (int i = 1; i <= 3; ++i)
        ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("%1-%2").arg(prefix).arg(i), QStringLiteral("m"),
                                              QString());
    QVERIFY(waitDelivered(prefix, expected.size()));
    // waitDelivered() returns as soon as enough records are in; a refused record that is wrongly
    // sent again, or a duplicate, would arrive in this pause.
    QTest::qWait(300); // nothing more comes
    QStringList got;
    // Cuts the prefix and the dash, so "fault400-2" becomes "2" as in the table.
    for (const QString &op : delivered(prefix))
        got << op.mid(prefix.size() + 1);
    QCOMPARE(got, expected);
    // The first record met the fault.
    const Posted first = posted(prefix).first();
    // Shows that the fault really took effect. The second half is for the cut answer, which may
    // carry status 200 and still be incomplete.
    QVERIFY(first.status != 200 || !first.complete);
}

void TestUserDataLogUtils::queueKeepsTheNewest()
{
    const QString prefix = QStringLiteral("bound");
    // Three more than the queue holds, so the records 0001 to 0003 are pushed out and 0004 is the
    // oldest one left.
    const int total = ZelkUsageLogSettings::MaxQueued + 3;
    ZelkMessageCapture capture;
    // With the service stopped no record can leave the queue while it fills, which makes the
    // number of dropped records exact.
    m_server.stop();
    for (int i = 1; i <= total; ++i)
        ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("%1-%2").arg(prefix).arg(i, 4, 10, QLatin1Char('0')),
                                              QStringLiteral("m"), QString());
    QVERIFY(restartServer());
    QVERIFY(waitDelivered(prefix, ZelkUsageLogSettings::MaxQueued));
    const QStringList got = delivered(prefix);
    QCOMPARE(got.size(), ZelkUsageLogSettings::MaxQueued);
    QCOMPARE(got.first(), QStringLiteral("bound-0004"));
    QCOMPARE(got.last(), QStringLiteral("bound-%1").arg(total, 4, 10, QLatin1Char('0')));
    // Counted in warnings, not one line per record.
    int dropped = 0;
    const QRegularExpression count(QStringLiteral(", (\\d+) oldest records dropped"));
    // The drops may be spread over several warnings, for example 1 and then 2, so the numbers are
    // added up.
    for (const QString &w : capture.texts(QStringLiteral("oldest records dropped")))
        dropped += count.match(w).captured(1).toInt();
    QCOMPARE(dropped, 3);
}

void TestUserDataLogUtils::userExperienceOffSendsNothing()
{
    PlatformRegistry::setString(ZelkUserExperienceSetting::KeyPath, ZelkUserExperienceSetting::Value,
                                QStringLiteral("false"));
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("optout-off"), QStringLiteral("m"), QString());
    // Time in which the record would go out if the option were ignored.
    QTest::qWait(500);
    PlatformRegistry::setString(ZelkUserExperienceSetting::KeyPath, ZelkUserExperienceSetting::Value,
                                QStringLiteral("true"));
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("optout-on"), QStringLiteral("m"), QString());
    QVERIFY(waitDelivered(QStringLiteral("optout"), 1));
    QTest::qWait(300);
    // The option is on again by now, so a record that had merely been held back would show up
    // here; the first one must have been discarded at the call.
    QCOMPARE(delivered(QStringLiteral("optout")), QStringList{"optout-on"});
}

void TestUserDataLogUtils::clientAddressText_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QStringList() << "unknown";
    QTest::newRow("one IPv4") << QStringList{"10.1.2.3"} << "IPV4:10.1.2.3/";
    QTest::newRow("IPv4 in order") << QStringList{"10.1.2.3", "192.168.0.7"} << "IPV4:10.1.2.3/IPV4:192.168.0.7/";
    QTest::newRow("IPv6 only") << QStringList{"2001:db8::1", "fd00::5"} << "IPV6:2001:db8::1/IPV6:fd00::5/";
    // One IPv4 address is enough to leave the IPv6 ones out, even when they come first in the
    // list.
    QTest::newRow("both: IPv4 only") << QStringList{"2001:db8::1", "10.0.0.9"} << "IPV4:10.0.0.9/";
}

void TestUserDataLogUtils::clientAddressText()
{
    QFETCH(QStringList, addresses);
    QFETCH(QString, expected);
    QList<QHostAddress> list;
    for (const QString &a : addresses)
        list << QHostAddress(a);
    QCOMPARE(ZelkClientAddress::text(list), expected);
}

void TestUserDataLogUtils::localAddressesLeaveLoopbackOut()
{
    // A machine without any other address gives an empty list, and the test passes without a
    // check.
    for (const QHostAddress &a : ZelkClientAddress::localAddresses()) {
        QVERIFY2(!a.isLoopback(), qPrintable(a.toString()));
        QVERIFY2(!a.isLinkLocal(), qPrintable(a.toString()));
    }
}

void TestUserDataLogUtils::firstCallsFromManyThreadsMakeOneWorker()
{
    // The end of the driver waits as long as the posts take.
    ZelkConfigIni::setValue(ZelkUsageLogSettings::ExitWaitKey, ZelkTestHangMs);
    // The limit is twice the exit wait, so a driver that uses up its whole wait can still end by
    // itself before it is killed.
    const QByteArray out = runDriver({"threads", "8", "threads"}, 2 * ZelkTestHangMs);
    // Put back before the checks, because a failing QCOMPARE leaves the function at once and would
    // pass the long wait on to later tests.
    ZelkConfigIni::setValue(ZelkUsageLogSettings::ExitWaitKey, ZelkUsageLogSettings::ExitWaitDefaultMs);
    QCOMPARE(out.trimmed(), QByteArray("workers 1"));
    // Posted at the end of the driver, each once.
    QVERIFY(waitDelivered(QStringLiteral("threads"), 8));
    QStringList got = delivered(QStringLiteral("threads"));
    // The threads race, so the order of arrival is open; sorting leaves just the question whether
    // each record came once.
    got.sort();
    QCOMPARE(got, (QStringList{"threads-1", "threads-2", "threads-3", "threads-4", "threads-5", "threads-6",
                               "threads-7", "threads-8"}));
}

void TestUserDataLogUtils::firstCallWithoutEventLoopStillRetries()
{
    // No help from the end of the program: only the timer can retry.
    ZelkConfigIni::setValue(ZelkUsageLogSettings::ExitWaitKey, 0);
    QVERIFY(fault(R"({"status":503,"count":2})").value("ok").toBool());
    QProcess p;
    // runDriver() waits for the end of the process, but this driver has to stay alive until the
    // retries are through and is then told to quit. Hence the process is handled here.
    p.start(driver(), {"loopless", "loopless"});
    QVERIFY(p.waitForStarted(ZelkTestHangMs));
    // The result is kept and checked after the driver has ended and the setting is restored; an
    // early return here would skip both.
    const bool delivered = waitDelivered(QStringLiteral("loopless"), 1);
    p.write("quit\n");
    p.closeWriteChannel();
    const bool ended = p.waitForFinished(ZelkTestHangMs);
    if (!ended)
        p.kill();
    ZelkConfigIni::setValue(ZelkUsageLogSettings::ExitWaitKey, ZelkUsageLogSettings::ExitWaitDefaultMs);
    QVERIFY(delivered);
    QVERIFY(ended);
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
    const QList<Posted> all = posted(QStringLiteral("loopless"));
    // Exactly three attempts: the two refused with 503 and the one that went through.
    QCOMPARE(all.size(), 3);
    QCOMPARE(all.at(0).status, 503);
    QCOMPARE(all.at(1).status, 503);
    QCOMPARE(all.at(2).status, 200);
}

void TestUserDataLogUtils::endOfProgramPostsTheQueue()
{
    // The first answer comes late; the program ends meanwhile, with two
    // records still to go.
    // The end-of-program wait outlasts any load; the program ends as soon
    // as the queue is out.
    ZelkConfigIni::setValue(ZelkUsageLogSettings::PeriodKey, 60000);
    ZelkConfigIni::setValue(ZelkUsageLogSettings::ExitWaitKey, ZelkTestHangMs);
    QVERIFY(fault(R"({"delay":300,"count":1})").value("ok").toBool());
    QByteArray err;
    runDriver({"exit", "3", "exit"}, 2 * ZelkTestHangMs, &err);
    ZelkConfigIni::setValue(ZelkUsageLogSettings::PeriodKey, 100);
    ZelkConfigIni::setValue(ZelkUsageLogSettings::ExitWaitKey, ZelkUsageLogSettings::ExitWaitDefaultMs);
    // The result of the run is not looked at; a driver that hung or did not start shows up here as
    // missing records.
    QCOMPARE(delivered(QStringLiteral("exit")), (QStringList{"exit-1", "exit-2", "exit-3"}));
    QVERIFY2(!err.contains("not sent at exit"), err.constData());
}

void TestUserDataLogUtils::endOfProgramWaitIsBounded()
{
    ZelkConfigIni::setValue(ZelkUsageLogSettings::ExitWaitKey, 500);
    // No "count", so every post of this driver stays unanswered and the wait at the end cannot
    // succeed.
    QVERIFY(fault(R"({"silent":true})").value("ok").toBool());
    QByteArray err;
    // The limit given here is for a driver that does not stop by itself; with an exit wait of 500
    // it must end earlier, and "hung" would mean that the wait has no bound.
    const QByteArray out = runDriver({"exit", "2", "stuck"}, ZelkTestHangMs, &err);
    ZelkConfigIni::setValue(ZelkUsageLogSettings::ExitWaitKey, ZelkUsageLogSettings::ExitWaitDefaultMs);
    QVERIFY(out != "hung");
    // Both records are reported, including the one whose post was still waiting for its answer.
    QVERIFY2(err.contains("2 usage records not sent at exit"), err.constData());
}

ZELK_TEST_MAIN(TestUserDataLogUtils)
#include "tst_userdatalogutils.moc"
