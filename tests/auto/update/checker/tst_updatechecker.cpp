#include "UpdateInfoFuzz.h"
#include "ZelkFuzzReplay.h"
#include "Base/ZelkConstants.h"
#include "Platform/PlatformCodec.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/PlatformVersionBlock.h"
#include "Update/ZelkUpdateChecker.h"
#include "Update/ZelkUpdateCheckerThread.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestHttpServer.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Has to match the path that a thread built with 0 requests, because replies are registered and
// requests counted under it.
const QByteArray InfoPath = "/api/client/updateFile/info/0";
// 32 hex digits in mixed case: reply() expects them back unchanged, so a check that folds the case
// would fail.
const QByteArray Md5 = "0123456789abcdef0123456789ABCDEF";

// The parts are pasted into the JSON unescaped. extra follows downloadUrl directly, so it has to
// bring its own leading comma; an empty one leaves fileMD5 out altogether. fileSize is a bare
// number here, although the result holds it as text.
QByteArray replyBody(const QByteArray &version, const QByteArray &url = "/pkg/x.exe",
                 const QByteArray &fileName = "Zelk_Setup.exe", const QByteArray &extra = ", \"fileMD5\":\"" + Md5 + "\"")
{
    return "{\"success\":true,\"rightBackJson\":{\"fileVersion\":\"" + version
           + "\",\"fileDescription\":\"新功能\",\"updateType\":1,\"fileName\":\"" + fileName
           + "\",\"fileSize\":1234,\"id\":\"77\",\"downloadUrl\":\"" + url + "\"" + extra + "}}";
}

} // namespace

// Qt Test runs the private slots in the order declared. initTestCase() comes once before
// everything, init() before every test row, and a slot ending in _data supplies the rows for the
// slot of the same name.
class TestUpdateChecker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void reply_data();
    void reply();
    void charset_data();
    void charset();
    void redirects();
    void redirectLoopStops();
    void failures_data();
    void failures();
    void cancelEndsWaitingQueryAtOnce();
    void cancelAtStartIsAFailure();
    void noInstalledVersionNoQuery();
    void installedVersionAsTheMainProgramReadsIt_data();
    void installedVersionAsTheMainProgramReadsIt();
    void fuzzFixtures_data();
    void fuzzFixtures();

private:
    // Runs one check; false when it did not end in time.
    bool runCheck(ZelkUpdateCheckerThread &thread, int timeoutMs = 10000);
    ZelkTestHttpServer m_server;
};

void TestUpdateChecker::initTestCase()
{
    // A failure in this slot makes Qt Test skip all the tests, which is right here: none of the
    // setup makes sense without the server.
    QVERIFY(m_server.isListening());
    const QString root = QDir::currentPath() + QStringLiteral("/install");
    QDir().mkpath(root + QStringLiteral("/Core/Bin"));
    PlatformRegistry::setString(ZelkRegKeys::Root, QStringLiteral("Path"), root);
    PlatformVersionBlock::Info info;
    info.product[0] = 2; info.product[1] = 1; info.product[3] = 4;
    info.fileVersion = QStringLiteral("2.1.0.4");
    info.language = 0x0804;
    info.codePage = 0x04b0;
    QFile exe(root + QStringLiteral("/Core/Bin/Zelk"));
    QVERIFY(exe.open(QIODevice::WriteOnly));
    // Filler on both sides puts the block at offset 100, so the reader has to find it inside the
    // file and cannot rely on it being at the start or the end.
    exe.write(QByteArray(100, 'x') + PlatformVersionBlock::encode(info) + QByteArray(50, 'y'));
    exe.close();
    QSettings ini(root + QStringLiteral("/Core/Bin/config.ini"), QSettings::IniFormat);
    // The blanks around the address are deliberate: the comparison at the end of this slot passes
    // only if updateServerBase() trims them.
    ini.setValue(ZelkSiteSettings::CloudWebsiteUpdateKey, QStringLiteral(" %1 ").arg(m_server.baseUrl()));
    // QSettings may delay its writing, so the file is flushed before updateServerBase() reads it.
    ini.sync();
    QCOMPARE(updateServerBase(), m_server.baseUrl());
}

void TestUpdateChecker::init()
{
    // Tests compare exact request counts, so requests from an earlier row must not be left over.
    m_server.clearRequests();
}

// The spy is attached before the start so that the finish is not missed. wait() counts only
// signals that arrive while it is waiting; isFinished() covers a thread that ended before that.
bool TestUpdateChecker::runCheck(ZelkUpdateCheckerThread &thread, int timeoutMs)
{
    QSignalSpy finished(&thread, &QThread::finished);
    thread.startCheck();
    return finished.wait(timeoutMs) || thread.isFinished();
}

void TestUpdateChecker::reply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("newVersion");
    QTest::addColumn<QString>("downloadUrl");

    // Usable here because initTestCase() runs before the data slots, so the server already has its
    // address.
    const QString base = m_server.baseUrl();
    QTest::newRow("newer") << replyBody("2.1.0.5") << true << base + "/pkg/x.exe";
    // 2.1.0 has only three parts and is not newer than the installed 2.1.0.4.
    QTest::newRow("fewer parts") << replyBody("2.1.0") << false << QString();
    QTest::newRow("equal") << replyBody("2.1.0.4") << false << QString();
    // The body then holds the string "true" instead of the JSON boolean, and that does not count
    // as success.
    QTest::newRow("success as text") << QByteArray(replyBody("2.1.0.5")).replace("true", "\"true\"") << false << QString();
    QTest::newRow("no rightBackJson") << QByteArray("{\"success\":true}") << false << QString();
    QTest::newRow("not json") << QByteArray("<html>") << false << QString();
    // The signature is the package's check: no MD5 is no reason to stop.
    QTest::newRow("no fileMD5") << replyBody("2.1.0.5", "/pkg/x.exe", "a.exe", QByteArray()) << true << base + "/pkg/x.exe";
    // An empty MD5 is treated like a missing one, while a non-empty one of the wrong length, as in
    // the next row, makes the check refuse the offer.
    QTest::newRow("empty fileMD5") << replyBody("2.1.0.5", "/pkg/x.exe", "a.exe", ",\"fileMD5\":\"\"") << true
                                   << base + "/pkg/x.exe";
    QTest::newRow("short fileMD5") << replyBody("2.1.0.5", "/pkg/x.exe", "a.exe", ",\"fileMD5\":\"abc\"") << false
                                   << QString();
    // Appended to the base, this would turn the server's own host into the user part of the
    // address and make evil the host.
    QTest::newRow("user part") << replyBody("2.1.0.5", "@evil/x") << false << QString();
    // A URL starting with two slashes names a host of its own, so it is refused although it begins
    // like a path.
    QTest::newRow("other host") << replyBody("2.1.0.5", "//evil/x") << false << QString();
    QTest::newRow("not a path") << replyBody("2.1.0.5", "x.exe") << false << QString();
    QTest::newRow("bad version") << replyBody("2.1.0.5/../x") << false << QString();
    // What follows the last dot is "e/x", and a slash is not accepted in an extension. The next
    // row shows that having no extension at all is fine.
    QTest::newRow("bad extension") << replyBody("2.1.0.5", "/pkg/x.exe", "a.e/x") << false << QString();
    QTest::newRow("name without a dot") << replyBody("2.1.0.5", "/pkg/x.exe", "setup") << true << base + "/pkg/x.exe";
    QTest::newRow("size zero") << QByteArray(replyBody("2.1.0.5")).replace("1234", "0") << false << QString();
}

void TestUpdateChecker::reply()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, newVersion);
    QFETCH(QString, downloadUrl);
    m_server.setReply(InfoPath, ZelkTestHttpServer::Reply::text(200, body, "application/json; charset=utf-8"));

    ZelkUpdateCheckerThread thread(0);
    QVERIFY(runCheck(thread));
    QCOMPARE(thread.errorOccurred(), false);
    QCOMPARE(thread.currentVersion(), QStringLiteral("2.1.0.4"));
    const ZelkNewVersionInfo info = thread.versionInfo();
    // Holds for the refused rows too, even for "<html>": a reply that arrived but offers nothing
    // usable is a normal end of the check, not an error.
    QCOMPARE(info.replyReceived, 1);
    QCOMPARE(info.hasNewVersion, newVersion);
    QCOMPARE(info.downloadUrl, downloadUrl);
    if (newVersion) {
        QCOMPARE(info.fileVersion, QStringLiteral("2.1.0.5"));
        // The expected value is taken from the row's body: the rows without an MD5 or with an
        // empty one must give an empty string.
        QCOMPARE(info.fileMD5, body.contains(Md5) ? QString::fromLatin1(Md5) : QString());
        QCOMPARE(info.fileSize, QStringLiteral("1234"));
        QCOMPARE(info.updateType, 1);
        QCOMPARE(info.fileDescription, QStringLiteral("新功能"));
        QCOMPARE(info.id, QStringLiteral("77"));
    }
    const auto requests = m_server.requestsFor(InfoPath);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().method, QByteArray("GET"));
    QCOMPARE(QString::fromLatin1(requests.first().header("User-Agent")), ZelkUserAgent);
}

void TestUpdateChecker::charset_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    const QString description = QStringLiteral("修复问题");
    // The charset name is written in capitals to show that its case does not matter.
    QTest::newRow("utf-8 any case") << QByteArray("application/json; Charset=UTF-8")
                                    << QByteArray(replyBody("2.1.0.5")).replace("新功能", description.toUtf8());
    // With no charset in the header the body is read as GBK. The UTF-8 text is therefore decoded
    // first and encoded again as GBK, so both rows must end in the same description.
    QTest::newRow("none: gbk") << QByteArray("application/json")
                               << PlatformCodec::toGbk(QString::fromUtf8(QByteArray(replyBody("2.1.0.5")).replace("新功能", description.toUtf8())));
}

void TestUpdateChecker::charset()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    m_server.setReply(InfoPath, ZelkTestHttpServer::Reply::text(200, body, contentType));
    ZelkUpdateCheckerThread thread(0);
    QVERIFY(runCheck(thread));
    QVERIFY(thread.versionInfo().hasNewVersion);
    QCOMPARE(thread.versionInfo().fileDescription, QStringLiteral("修复问题"));
}

void TestUpdateChecker::redirects()
{
    // The target is a full address here, while redirectLoopStops() sends only a path, so both
    // forms of redirect are exercised.
    m_server.setReply(InfoPath, ZelkTestHttpServer::Reply::redirect(302, m_server.url(QStringLiteral("/moved")).toUtf8()));
    m_server.setReply("/moved", ZelkTestHttpServer::Reply::text(200, replyBody("2.1.0.5"), "application/json; charset=utf-8"));
    ZelkUpdateCheckerThread thread(0);
    QVERIFY(runCheck(thread));
    QVERIFY(thread.versionInfo().hasNewVersion);
    QCOMPARE(m_server.requestsFor("/moved").size(), 1);
}

void TestUpdateChecker::redirectLoopStops()
{
    m_server.setReply(InfoPath, ZelkTestHttpServer::Reply::redirect(302, InfoPath));
    ZelkUpdateCheckerThread thread(0);
    QVERIFY(runCheck(thread));
    // The first query plus one for each redirect followed. The redirect in the last reply is not
    // followed, and the check ends as a network error.
    QCOMPARE(m_server.requestsFor(InfoPath).size(), 1 + ZelkUpdateCheckerThread::MaxRedirects);
    QVERIFY(thread.errorOccurred());
    QCOMPARE(thread.errorText(), QStringLiteral("网络异常"));
}

void TestUpdateChecker::failures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // The body is a valid, newer offer, so only the status can make this check fail.
    QTest::newRow("500") << 500 << replyBody("2.1.0.5");
    QTest::newRow("empty body") << 200 << QByteArray();
    QTest::newRow("404") << 404 << QByteArray("missing");
    // 2 MiB of blanks, twice the limit in the row's name. It has to fail as a network error,
    // unlike the "not json" row of reply_data(), which counts as a reply.
    QTest::newRow("over 1 MiB") << 200 << QByteArray(2 * 1024 * 1024, ' ');
}

void TestUpdateChecker::failures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    m_server.setReply(InfoPath, ZelkTestHttpServer::Reply::text(status, body, "application/json; charset=utf-8"));
    ZelkUpdateCheckerThread thread(0);
    QVERIFY(runCheck(thread));
    QVERIFY(thread.errorOccurred());
    QCOMPARE(thread.errorText(), QStringLiteral("网络异常"));
    QVERIFY(!thread.versionInfo().hasNewVersion);
    QCOMPARE(thread.versionInfo().replyReceived, 0);
}

void TestUpdateChecker::cancelEndsWaitingQueryAtOnce()
{
    ZelkTestHttpServer::Reply slow = ZelkTestHttpServer::Reply::text(200, replyBody("2.1.0.5"), "application/json; charset=utf-8");
    // Much longer than the 3000 ms allowed below, so the test passes only if the cancel itself
    // ends the query.
    slow.delayMs = 7000;
    m_server.setReply(InfoPath, slow);
    ZelkUpdateCheckerThread thread(0);
    QSignalSpy finished(&thread, &QThread::finished);
    thread.startCheck();
    // Waits until the server has seen the request. Cancelling earlier would test the case of
    // cancelAtStartIsAFailure() instead of a query waiting for its reply.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestsFor(InfoPath).size(), 1, ZelkTestHangMs);
    QElapsedTimer timer;
    timer.start();
    thread.cancelCheckSlot();
    QVERIFY(finished.wait(ZelkTestHangMs) || thread.isFinished());
    QVERIFY2(timer.elapsed() < 3000, "the cancel did not end the query");
    QVERIFY(thread.errorOccurred());
    // A cancelled check reports a time-out, which keeps it apart from the network error that
    // failures() expects.
    QCOMPARE(thread.errorText(), QStringLiteral("超时"));
    QVERIFY(!thread.versionInfo().hasNewVersion);
}

void TestUpdateChecker::cancelAtStartIsAFailure()
{
    // The owner's time-out may fire before the thread runs or before the
    // query leaves (a slow machine): the check fails all the same, and a
    // job reading it never takes it for "no new version".
    m_server.setReply(InfoPath, ZelkTestHttpServer::Reply::text(200, replyBody("2.1.0.5"), "application/json; charset=utf-8"));
    // Where the cancel lands relative to the thread's start varies from run to run, so twenty new
    // threads give it a chance to hit different moments. The reply would be a valid offer, so one
    // that slipped through would show.
    for (int i = 0; i < 20; ++i) {
        ZelkUpdateCheckerThread thread(0);
        QSignalSpy finished(&thread, &QThread::finished);
        thread.startCheck();
        thread.cancelCheckSlot();
        QVERIFY(finished.wait(ZelkTestHangMs) || thread.isFinished());
        QVERIFY(thread.errorOccurred());
        QCOMPARE(thread.errorText(), QStringLiteral("超时"));
        QVERIFY(!thread.versionInfo().hasNewVersion);
    }
}

void TestUpdateChecker::noInstalledVersionNoQuery()
{
    const QString saved = PlatformRegistry::value(ZelkRegKeys::Root, QStringLiteral("Path")).toString();
    PlatformRegistry::setString(ZelkRegKeys::Root, QStringLiteral("Path"), QDir::currentPath() + QStringLiteral("/empty"));
    ZelkUpdateCheckerThread thread(0);
    QVERIFY(runCheck(thread));
    PlatformRegistry::setString(ZelkRegKeys::Root, QStringLiteral("Path"), saved);
    QVERIFY(!thread.errorOccurred());
    QCOMPARE(thread.versionInfo().replyReceived, 0);
    QVERIFY(m_server.requests().isEmpty());
}

void TestUpdateChecker::installedVersionAsTheMainProgramReadsIt_data()
{
    QTest::addColumn<QString>("text");     // the block's file-version text
    QTest::addColumn<bool>("withBlock");
    QTest::addColumn<QString>("current");  // what the check compares with
    QTest::addColumn<bool>("newVersion");  // against an offer of 2.1.0.5

    // The product numbers are 2.1.0.4 in every row with a block.
    QTest::newRow("text already the offer") << "2.1.0.5" << true << "2.1.0.4" << true;
    QTest::newRow("text newer than the offer") << "9.0.0.0" << true << "2.1.0.4" << true;
    QTest::newRow("text not a version") << "build 7" << true << "2.1.0.4" << true;
    QTest::newRow("no text table") << "" << true << "2.1.0.4" << true;
    QTest::newRow("no block: 0.0.0.0, the check goes on") << "" << false << "0.0.0.0" << true;
}

// The main program's check (ZelkVersionCheck) reads the product numbers;
// the updater must read the same, or the two disagree about one offer.
void TestUpdateChecker::installedVersionAsTheMainProgramReadsIt()
{
    QFETCH(QString, text);
    QFETCH(bool, withBlock);
    QFETCH(QString, current);
    QFETCH(bool, newVersion);
    const QString exe = QDir::currentPath() + QStringLiteral("/install/Core/Bin/Zelk");
    QFile file(exe);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Kept so that the shared program file can be put back byte for byte after the run.
    const QByteArray usual = file.readAll();
    file.close();
    PlatformVersionBlock::Info info;
    info.product[0] = 2; info.product[1] = 1; info.product[3] = 4;
    // The file numbers equal the product numbers, so the text is the only part of the block that
    // can disagree.
    info.file[0] = 2; info.file[1] = 1; info.file[3] = 4;
    info.fileVersion = text;
    if (!text.isEmpty()) {
        info.language = 0x0804;
        info.codePage = 0x04b0;
    }
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Without the block the file is just 150 bytes of filler: present and readable, but with no
    // version in it.
    file.write(QByteArray(100, 'x') + (withBlock ? PlatformVersionBlock::encode(info) : QByteArray()) + QByteArray(50, 'y'));
    file.close();
    m_server.setReply(InfoPath, ZelkTestHttpServer::Reply::text(200, replyBody("2.1.0.5"), "application/json; charset=utf-8"));

    ZelkUpdateCheckerThread thread(0);
    const bool ran = runCheck(thread);
    // Restored before the result is checked: a failing QVERIFY leaves the function at once, and
    // later tests would then find the altered file.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(usual);
    file.close();
    QVERIFY(ran);
    QCOMPARE(thread.errorOccurred(), false);
    QCOMPARE(thread.currentVersion(), current);
    QCOMPARE(thread.versionInfo().hasNewVersion, newVersion);
    QCOMPARE(m_server.requestsFor(InfoPath).size(), 1);
}

void TestUpdateChecker::fuzzFixtures_data()
{
    // The fuzzer's seeds and every input it ever found.
    ZelkFuzzReplay::addRows(QStringLiteral("updateinfo"));
}

// For rows that are not seeds the returned number is not checked; they pass as long as the run
// comes back. A seed must also give zero or more.
void TestUpdateChecker::fuzzFixtures()
{
    QFETCH(QString, path);
    QFETCH(bool, seed);
    const QByteArray input = ZelkFuzzReplay::read(path);
    const int offered = UpdateInfoFuzz::run(ZelkFuzzReplay::bytes(input), size_t(input.size()));
    // Every seed is a reply the service sends.
    if (seed)
        QVERIFY(offered >= 0);
}

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
ZELK_TEST_MAIN(TestUpdateChecker)
#include "tst_updatechecker.moc"
