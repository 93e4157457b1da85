#include "Base/ZelkConstants.h"
#include "Common/system/VekMutexUtils.h"
#include "Platform/PlatformRegistry.h"
#include "ZelkHeldPort.h"
#include "ZelkTestEnvironment.h"
#include "ZelkUpdateEndToEnd.h"
#include "ZelkUpdateTestPackages.h"

#include <QtTest>

// The silent job of the installed updater against a misbehaving service or
// package: each fails with 1, and nothing that failed a check is run.
class TestUpdateE2eFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void failures_data();
    void failures();
    void endlessBodyStopsAtTheAnnouncedSize();

private:
    QString closedPortUrl();
    bool setFault(const QString &path, const QJsonObject &fault);

    ZelkTestEnvironment m_env;
    ZelkUpdateEndToEnd m_e2e{m_env};
    // Where nothing listens, and no server of another test can bind.
    ZelkHeldPort m_closedPort;
};

namespace {

const QString InfoPath = QStringLiteral("/api/client/updateFile/info/");
const QString FilesPath = QStringLiteral("/files/");

// What stands in the service's place of the package.
enum class Served { Package, OtherKey, Planted };

} // namespace

Q_DECLARE_METATYPE(Served)

void TestUpdateE2eFaults::initTestCase()
{
    if (!ZelkUpdateTestPackages::haveSigningKey())
        QSKIP("this build pins a release key; no signing key for test packages");
    QVERIFY(m_e2e.setUp());
    // The download library's wait for a response head (30 s by default):
    // still longer than the job's deadline below, but an updater whose job
    // ended does not wait out the full default before it exits.
    QVERIFY(PlatformRegistry::setDWord(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Velmarch\\Vek\\Options"),
                                       QStringLiteral("HttpHeaderTimeout"), 6000));
}

void TestUpdateE2eFaults::init()
{
    QVERIFY(m_e2e.reset());
    QVERIFY(m_e2e.startFakeMain());
}

QString TestUpdateE2eFaults::closedPortUrl()
{
    if (m_closedPort.port() == 0)
        return QString();
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_closedPort.port());
}

bool TestUpdateE2eFaults::setFault(const QString &path, const QJsonObject &fault)
{
    QJsonObject command = fault;
    command.insert(QStringLiteral("cmd"), QStringLiteral("fault"));
    command.insert(QStringLiteral("path"), path);
    return m_e2e.world().web().control(command).value(QStringLiteral("ok")).toBool();
}

void TestUpdateE2eFaults::failures_data()
{
    QTest::addColumn<bool>("serverDown");
    QTest::addColumn<QString>("faultPath");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<Served>("served");
    QTest::addColumn<QString>("installerFault");
    QTest::addColumn<bool>("packageRequested");
    QTest::addColumn<bool>("installerRuns");
    QTest::addColumn<QString>("logged");

    const QJsonObject none;
    QTest::newRow("server down") << true << QString() << none << none << Served::Package << QString() << false << false
                                 << QString();
    QTest::newRow("info slower than the time-out")
        << false << InfoPath << QJsonObject{{QStringLiteral("delay"), ZelkTestHangMs}} << none << Served::Package << QString() << false
        << false << QStringLiteral("超时");
    QTest::newRow("info answers 500") << false << InfoPath << QJsonObject{{QStringLiteral("status"), 500}} << none
                                      << Served::Package << QString() << false << false << QString();
    QTest::newRow("info answers nothing") << false << InfoPath << QJsonObject{{QStringLiteral("empty"), true}} << none
                                          << Served::Package << QString() << false << false << QString();
    QTest::newRow("MD5 of the reply differs")
        << false << QString() << none
        << QJsonObject{{QStringLiteral("fileMD5"), QStringLiteral("00112233445566778899aabbccddeeff")}} << Served::Package
        << QString() << true << false << QString();
    QTest::newRow("size of the reply differs") << false << QString() << none
                                               << QJsonObject{{QStringLiteral("fileSize"), 4096}} << Served::Package
                                               << QString() << true << false << QString();
    QTest::newRow("package signed with another key")
        << false << QString() << none << none << Served::OtherKey << QString() << true << false << QString();
    QTest::newRow("planted program") << false << QString() << none << none << Served::Planted << QString() << true
                                     << false << QString();
    QTest::newRow("installer exits with 1") << false << QString() << none << none << Served::Package
                                            << QStringLiteral("exit1") << true << true << QString();
    QTest::newRow("installer stops at 80") << false << QString() << none << none << Served::Package
                                           << QStringLiteral("stop80") << true << true << QString();
    QTest::newRow("package never answers")
        << false << FilesPath << QJsonObject{{QStringLiteral("silent"), true}} << none << Served::Package << QString()
        << true << false << QStringLiteral("下载超时");
}

void TestUpdateE2eFaults::failures()
{
    QFETCH(bool, serverDown);
    QFETCH(QString, faultPath);
    QFETCH(QJsonObject, fault);
    QFETCH(QJsonObject, entry);
    QFETCH(Served, served);
    QFETCH(QString, installerFault);
    QFETCH(bool, packageRequested);
    QFETCH(bool, installerRuns);
    QFETCH(QString, logged);

    ZelkUpdateTestWorld &world = m_e2e.world();
    if (serverDown)
        QVERIFY(m_e2e.setUpdateService(closedPortUrl()));
    if (!fault.isEmpty())
        QVERIFY(setFault(faultPath, fault));
    if (!entry.isEmpty())
        QVERIFY(world.setUpdateEntry(entry));
    if (!installerFault.isEmpty())
        QVERIFY(world.makePackage(installerFault));
    // A program that would record its start if it were run.
    if (served == Served::OtherKey)
        QVERIFY(ZelkUpdateTestPackages::writePackage(world.servedPackage(), QStringLiteral("5.2.0.1"),
                                                     QByteArray(300 * 1024, 'p'), qEnvironmentVariable("ZELK_FAKE_MAIN"),
                                                     true));
    if (served == Served::Planted)
        QVERIFY(ZelkUpdateTestWorld::writeFakeMain(world.servedPackage(), QStringLiteral("5.2.0.1")));

    // The designed five minutes without progress, cut short.
    QVERIFY(ZelkUpdateTestWorld::setPeriod(QStringLiteral("Update/SilentStallMs"), 3000));
    const ZelkUpdateEndToEnd::Run run = m_e2e.runUpdater({}, 90000);
    QVERIFY2(run.finished && !run.crashed, qPrintable(m_e2e.updaterLog().right(3000)));
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.standardOutput, QByteArray());

    // A request is logged once its connection ends, maybe just after.
    if (packageRequested)
        QTRY_VERIFY_WITH_TIMEOUT(!world.requests(FilesPath).isEmpty(), ZelkTestHangMs);
    else
        QCOMPARE(world.requests(FilesPath).size(), 0);
    QCOMPARE(!m_e2e.installerLog().isEmpty(), installerRuns);
    // Every start of the fake main program records its arguments.
    QVERIFY(!ZelkUpdateTestWorld::readText(world.recordLog()).contains(QStringLiteral("-update")));
    if (!installerRuns)
        QVERIFY(!QFileInfo::exists(world.package()));
    QCOMPARE(m_e2e.mainVersion(), QStringLiteral("5.2.0.0"));
    QVERIFY(m_e2e.fakeMainRunning());
    QCOMPARE(m_e2e.loaderLog(), QStringList());
    if (!logged.isEmpty())
        QVERIFY2(m_e2e.updaterLog().contains(logged), qPrintable(m_e2e.updaterLog().right(3000)));
    // Nothing is left holding the updater mutex: the next run may start.
    QVERIFY(!VekMutexUtils::isMutexExist(ZelkCommonConstants::UpdateMutexName));
}

// The package's answer has no length and goes on after the package (1 GiB
// at most, trickled so that it would outlast the run): the updater stops it
// once it is past the announced size, keeps nothing of it, runs nothing and
// ends with 1.
void TestUpdateE2eFaults::endlessBodyStopsAtTheAnnouncedSize()
{
    ZelkUpdateTestWorld &world = m_e2e.world();
    const int before = world.requests(FilesPath).size();
    QVERIFY(setFault(FilesPath, {{QStringLiteral("endless"), true},
                                 {QStringLiteral("norange"), true},
                                 {QStringLiteral("rate"), 8 * 1024 * 1024}}));
    const ZelkUpdateEndToEnd::Run run = m_e2e.runUpdater({}, 90000);
    QVERIFY2(run.finished && !run.crashed, qPrintable(m_e2e.updaterLog().right(3000)));
    QCOMPARE(run.exitCode, 1);
    // The download library cuts the body where it reads it and reports the
    // task interrupted.
    QVERIFY2(m_e2e.updaterLog().contains(QStringLiteral("download failed 6")),
             qPrintable(m_e2e.updaterLog().right(3000)));

    // Every body request was cut off by the updater, not ended by the server.
    QList<ZelkUpdateTestWorld::Request> bodies;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            bodies.clear();
            const QList<ZelkUpdateTestWorld::Request> all = world.requests(FilesPath);
            for (int i = before; i < all.size(); ++i)
                if (all.at(i).method == QLatin1String("GET"))
                    bodies << all.at(i);
            return !bodies.isEmpty();
        }(),
        ZelkTestHangMs);
    for (const ZelkUpdateTestWorld::Request &r : bodies)
        QVERIFY2(r.outcome == QLatin1String("aborted"),
                 qPrintable(QStringLiteral("%1 after %2 bytes").arg(r.outcome).arg(r.bytes)));
    QVERIFY2(m_e2e.partialFiles().isEmpty(), qPrintable(m_e2e.partialFiles().join(QLatin1Char(' '))));
    QVERIFY(!QFileInfo::exists(world.package()));
    QCOMPARE(m_e2e.installerLog(), QStringList());
    QCOMPARE(m_e2e.mainVersion(), QStringLiteral("5.2.0.0"));
    QVERIFY(!VekMutexUtils::isMutexExist(ZelkCommonConstants::UpdateMutexName));
}

ZELK_TEST_MAIN(TestUpdateE2eFaults)
#include "tst_update_e2e_faults.moc"
