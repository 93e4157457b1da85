#include "Base/ZelkConstants.h"
#include "Platform/PlatformRegistry.h"
#include "ZelkTestEnvironment.h"
#include "ZelkUpdateEndToEnd.h"
#include "ZelkUpdateTestPackages.h"

#include <QtTest>

// The silent job (no mode word) of the installed updater while the main
// program runs.
class TestUpdateE2eSilent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void installsBesideRunningMain();
    void forcedUpdateIsKeptAndReported();
    void leftoverJournalOffersTheUpdateAgain_data();
    void leftoverJournalOffersTheUpdateAgain();

private:
    ZelkTestEnvironment m_env;
    ZelkUpdateEndToEnd m_e2e{m_env};
};

void TestUpdateE2eSilent::initTestCase()
{
    if (!ZelkUpdateTestPackages::haveSigningKey())
        QSKIP("this build pins a release key; no signing key for test packages");
    QVERIFY(m_e2e.setUp());
}

void TestUpdateE2eSilent::init()
{
    QVERIFY(m_e2e.reset());
    QVERIFY(m_e2e.startFakeMain());
}

void TestUpdateE2eSilent::installsBesideRunningMain()
{
    // Each connection slowed, the whole above the speed watchdog's limit:
    // the run lasts some seconds, so heartbeats come.
    QVERIFY(m_e2e.world()
                .web()
                .control({{QStringLiteral("cmd"), QStringLiteral("fault")}, {QStringLiteral("path"), QStringLiteral("/files/")},
                          {QStringLiteral("rate"), 150 * 1024}})
                .value(QStringLiteral("ok"))
                .toBool());
    const ZelkUpdateEndToEnd::Run run = m_e2e.runUpdater({}, 120000);
    QVERIFY2(run.finished && !run.crashed, qPrintable(m_e2e.updaterLog().right(3000)));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.standardOutput, QByteArray());

    // Installed quietly, without elevation, and told not to start anything.
    QCOMPARE(m_e2e.installerLog(), QStringList{QStringLiteral("/VERYSILENT -progress -update -norun")});
    QCOMPARE(m_e2e.elevatorLog(), QStringList());
    QCOMPARE(m_e2e.mainVersion(), QStringLiteral("5.2.0.1"));
    QCOMPARE(PlatformRegistry::value(ZelkRegKeys::InstallProgress, QStringLiteral("processNum")).toInt(), 100);

    // The running main program is neither ended nor started again.
    QVERIFY(m_e2e.fakeMainRunning());
    QCOMPARE(m_e2e.mainStarts().size(), 1);
    QVERIFY(!m_e2e.windowMessages().contains(QStringLiteral("3027")));
    QCOMPARE(m_e2e.loaderLog(), QStringList());

    // Heartbeats: 305 once first, 307 once last, 306 about every second
    // between them: never more often (a tick a loaded machine delays adds
    // none), while a starved process may skip some.
    QList<ZelkUpdateEndToEnd::BusRecord> bus;
    QTRY_VERIFY_WITH_TIMEOUT(!(bus = m_e2e.busRecords()).isEmpty() && bus.last().id == 307, ZelkTestHangMs);
    QVERIFY(bus.size() >= 3);
    QCOMPARE(bus.first().id, 305);
    int beats = 0;
    for (int i = 1; i + 1 < bus.size(); ++i) {
        QCOMPARE(bus.at(i).id, 306);
        ++beats;
    }
    const qint64 span = bus.last().ms - bus.first().ms;
    QVERIFY2(beats >= 1 && beats <= span / 900 + 1,
             qPrintable(QStringLiteral("%1 beats in %2 ms").arg(beats).arg(span)));
}

void TestUpdateE2eSilent::forcedUpdateIsKeptAndReported()
{
    QVERIFY(m_e2e.world().setUpdateEntry(QJsonObject{{QStringLiteral("updateType"), 1}}));
    const ZelkUpdateEndToEnd::Run run = m_e2e.runUpdater({}, 120000);
    QVERIFY2(run.finished && !run.crashed, qPrintable(m_e2e.updaterLog().right(3000)));
    QCOMPARE(run.exitCode, 0);

    // Fetched and kept for a forced install; nothing runs.
    QVERIFY(QFileInfo::exists(m_e2e.world().package()));
    QCOMPARE(PlatformRegistry::value(ZelkRegKeys::Root, QStringLiteral("UpdateFile")).toString(), m_e2e.world().package());
    QCOMPARE(m_e2e.installerLog(), QStringList());
    QCOMPARE(m_e2e.mainVersion(), QStringLiteral("5.2.0.0"));
    QVERIFY(m_e2e.fakeMainRunning());
    QCOMPARE(m_e2e.loaderLog(), QStringList());

    const ZelkUpdateEndToEnd::Run query = m_e2e.runUpdater({QStringLiteral("CheckForceInstall")}, 30000);
    QVERIFY(query.finished && !query.crashed);
    QCOMPARE(query.exitCode, 0);
    QCOMPARE(query.standardOutput, QByteArray("HasForceInstall"));
    // Asking changes nothing.
    QVERIFY(QFileInfo::exists(m_e2e.world().package()));
    QCOMPARE(m_e2e.installerLog(), QStringList());
}

void TestUpdateE2eSilent::leftoverJournalOffersTheUpdateAgain_data()
{
    QTest::addColumn<bool>("interrupted");
    QTest::newRow("journal of an interrupted installation") << true;
    QTest::newRow("no journal: the new version stands") << false;
}

// An installer that died midway leaves its journal; whatever version the
// main program's file already carries, the next run offers the update
// again, and its installer undoes the rest and installs whole.
void TestUpdateE2eSilent::leftoverJournalOffersTheUpdateAgain()
{
    QFETCH(bool, interrupted);
    ZelkUpdateTestWorld &world = m_e2e.world();
    const QString journal = m_e2e.prefix() + QStringLiteral("/Core/.setup-journal");
    if (interrupted) {
        QVERIFY(world.makePackage(QStringLiteral("crashrename3")));
        QVERIFY(world.setUpdateEntry(QJsonObject()));
        const ZelkUpdateEndToEnd::Run crashed = m_e2e.runUpdater({}, 120000);
        QVERIFY2(crashed.finished && !crashed.crashed, qPrintable(m_e2e.updaterLog().right(3000)));
        QCOMPARE(crashed.exitCode, 1);
        QVERIFY(QFileInfo::exists(journal));
        QVERIFY(world.makePackage(QString()));
        QVERIFY(world.setUpdateEntry(QJsonObject()));
    }
    // As if the installer had died after the main program's own file.
    QVERIFY(ZelkUpdateTestWorld::writeFakeMain(world.bin() + QStringLiteral("/Zelk"), QStringLiteral("5.2.0.1")));
    const int installerRuns = m_e2e.installerLog().size();

    const ZelkUpdateEndToEnd::Run run = m_e2e.runUpdater({}, 120000);
    QVERIFY2(run.finished && !run.crashed, qPrintable(m_e2e.updaterLog().right(3000)));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(m_e2e.installerLog().size() - installerRuns, interrupted ? 1 : 0);
    QCOMPARE(m_e2e.updaterLog().contains(QStringLiteral("an interrupted installation is pending")), interrupted);
    QVERIFY(!QFileInfo::exists(journal));
    QVERIFY(!QFileInfo::exists(m_e2e.prefix() + QStringLiteral("/Core/.setup-backup")));
    QCOMPARE(m_e2e.mainVersion(), QStringLiteral("5.2.0.1"));
}

ZELK_TEST_MAIN(TestUpdateE2eSilent)
#include "tst_update_e2e_silent.moc"
