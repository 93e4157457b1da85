/*
 * Stages a newer program tree by hand, runs the updater once on it, and judges the outcome from
 * the files on disk, a helper process and the recorded starts of the fake main program. The set-up
 * slot has to succeed first, because the test writes into folders that the shared end-to-end
 * object provides.
 */
#include "ZelkTestEnvironment.h"
#include "ZelkTestProcess.h"
#include "ZelkUpdateEndToEnd.h"
#include "ZelkUpdateTestPackages.h"

#include <QtTest>

// The Install mode of the installed updater: a staged program folder named
// by Update.ini replaces the main program's files.
class TestUpdateE2eInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void appliesStagedTree();

private:
    // Declared before m_e2e, which is constructed with a reference to it and is destroyed first.
    ZelkTestEnvironment m_env;
    ZelkUpdateEndToEnd m_e2e{m_env};
};

void TestUpdateE2eInstall::initTestCase()
{
    if (!ZelkUpdateTestPackages::haveSigningKey())
        QSKIP("this build pins a release key; no signing key for test packages");
    QVERIFY(m_e2e.setUp());
    // Reset runs once here, not before each test, so a second test slot would start from what the
    // first one left.
    QVERIFY(m_e2e.reset());
}

void TestUpdateE2eInstall::appliesStagedTree()
{
    const QString common = m_e2e.world().common();
    const QString staging = common + QStringLiteral("/Staged-5.2.0.1");
    QVERIFY(ZelkUpdateTestWorld::writeFakeMain(staging + QStringLiteral("/Cully/Bin/Zelk"), QStringLiteral("5.2.0.1")));
    // QFile::open creates no folders, so the subfolder must exist first.
    QDir().mkpath(staging + QStringLiteral("/Cully/Bin/Skin"));
    QFile added(staging + QStringLiteral("/Cully/Bin/Skin/added.txt"));
    QVERIFY(added.open(QIODevice::WriteOnly) && added.write("new file\n") > 0);
    // Closing flushes the buffered text, so the updater process finds the whole file.
    added.close();
    QFile ini(common + QStringLiteral("/Update.ini"));
    // The file holds just the folder's name, relative to the common folder where both lie.
    QVERIFY(ini.open(QIODevice::WriteOnly) && ini.write("Staged-5.2.0.1\r\n") > 0);
    ini.close();
    // The helper service holds program files open; it is ended first.
    ZelkTestProcess service;
    QVERIFY(service.startHelper({QStringLiteral("sleep"), QStringLiteral("60"), QStringLiteral("TvSoftHelper")}));

    const ZelkUpdateEndToEnd::Run run = m_e2e.runUpdater({QStringLiteral("Install")}, 60000);
    QVERIFY2(run.finished && !run.crashed, qPrintable(m_e2e.updaterLog().right(3000)));
    QCOMPARE(run.exitCode, 0);

    QCOMPARE(m_e2e.mainVersion(), QStringLiteral("5.2.0.1"));
    // Staged Cully/Bin/Skin/added.txt must arrive as Skin/added.txt under bin(), so subfolders are
    // carried over too.
    QCOMPARE(ZelkUpdateTestWorld::readText(m_e2e.world().bin() + QStringLiteral("/Skin/added.txt")), QStringLiteral("new file\n"));
    QVERIFY(!QFileInfo::exists(staging));
    QVERIFY(!QFileInfo::exists(ini.fileName()));
    QVERIFY(service.waitForFinished(ZelkTestHangMs));
    // The new main program is started, told it was forced.
    QTRY_COMPARE_WITH_TIMEOUT(m_e2e.mainStarts().size(), 1, ZelkTestHangMs);
    // first() is valid here: the comparison above leaves the test unless exactly one start was
    // recorded.
    QCOMPARE(m_e2e.mainStarts().first().arguments, QStringLiteral("-Force"));
    QCOMPARE(m_e2e.mainStarts().first().version, QStringLiteral("5.2.0.1"));
}

ZELK_TEST_MAIN(TestUpdateE2eInstall)
#include "tst_update_e2e_install.moc"
