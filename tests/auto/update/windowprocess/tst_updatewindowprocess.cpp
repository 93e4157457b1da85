/*
 * Runs a copy of the updater as a separate process and closes its window at two moments: during
 * the pause before the download, and while an installer is at work. Both runs must exit normally
 * with code 0, but the second only after the installation is complete. The tests follow the
 * updater from outside, through its log, the installer's and loader's logs, and a registry value.
 * These outlive a single test, so they are cleared before each one.
 */
#include "Base/ZelkConstants.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/windowmessage/PlatformMessageSender.h"
#include "Update/ZelkUpdateChecker.h"
#include "ZelkTestEnvironment.h"
#include "ZelkUpdateTestPackages.h"
#include "ZelkUpdateTestWorld.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

class TestUpdateWindowProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void closeInPauseEndsWithZero();
    void closeWhileInstallingWaitsForInstaller();

private:
    bool startUpdater(const QByteArray &pausePercent);
    QString updater() const { return m_world.common() + QStringLiteral("/ZelkUpdateUnderTest"); }
    QString updaterLog() const;
    bool waitForScreen(const QString &screen, int timeoutMs);

    // Order matters: m_world is built from m_env, and destruction runs in reverse, so the process
    // object goes first, while the environment and world still exist.
    ZelkTestEnvironment m_env;
    ZelkUpdateTestWorld m_world{m_env};
    QProcess m_updater;
};

void TestUpdateWindowProcess::initTestCase()
{
    if (!ZelkUpdateTestPackages::haveSigningKey())
        QSKIP("this build pins a release key; no signing key for test packages");
    QVERIFY(m_world.setUp(m_env.path(QStringLiteral("prefix"))));
    // As installed: the updater in the product's Common folder, so that its
    // log lands there. Under another name: tests of the main program that
    // run beside this one end every "ZelkUpdate" process of the user.
    QVERIFY(QFile::copy(qEnvironmentVariable("ZELK_UPDATER"), updater()));
    QFile::setPermissions(updater(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Removes traces that would let a test pass or fail on an earlier run's results: an old "screen
// installing" line would satisfy waitForScreen() at once, and an old processNum of 100 would look
// like a finished installation.
void TestUpdateWindowProcess::init()
{
    QDir(m_world.common() + QStringLiteral("/log")).removeRecursively();
    QFile::remove(m_world.package());
    QFile::remove(m_world.installerLog());
    QFile::remove(m_world.loaderLog());
    PlatformRegistry::removeValue(ZelkRegKeys::InstallProgress, QStringLiteral("processNum"));
}

// Also runs after a failed check, when the updater may still be open. Both tests share m_updater,
// and QProcess refuses to start while its previous process is running.
void TestUpdateWindowProcess::cleanup()
{
    if (m_updater.state() != QProcess::NotRunning) {
        m_updater.kill();
        m_updater.waitForFinished(5000);
    }
}

bool TestUpdateWindowProcess::startUpdater(const QByteArray &pausePercent)
{
    // An empty pausePercent converts to 0, "10" to 10.
    if (!ZelkUpdateTestWorld::setPeriod(QStringLiteral("Update/PausePercent"), pausePercent.toInt()))
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps a value set for the test process from reaching the updater.
    env.remove(QStringLiteral("ZELK_APP_DIR"));
    m_updater.setProcessEnvironment(env);
    m_updater.setProcessChannelMode(QProcess::ForwardedChannels);
    m_updater.start(updater(), {QStringLiteral("-ShowWizardStart")});
    return m_updater.waitForStarted(10000);
}

// Joins every matching log file in name order, which need not be the order of writing. Before the
// first log exists the result is empty, so callers can poll straight after the start.
QString TestUpdateWindowProcess::updaterLog() const
{
    QString all;
    const QDir dir(m_world.common() + QStringLiteral("/log"));
    for (const QString &name : dir.entryList({QStringLiteral("ZelkUpdate.log*")}, QDir::Files))
        all += ZelkUpdateTestWorld::readText(dir.filePath(name));
    return all;
}

// Searches the whole log, so it tells that the screen has been reached, not that it is still
// showing.
bool TestUpdateWindowProcess::waitForScreen(const QString &screen, int timeoutMs)
{
    return QTest::qWaitFor([&] { return updaterLog().contains(QStringLiteral("screen ") + screen); }, timeoutMs);
}

void TestUpdateWindowProcess::closeInPauseEndsWithZero()
{
    // The designed pauses: the 3400 ms before the download is a long wait
    // of the wait thread.
    QVERIFY(startUpdater(QByteArray()));
    QVERIFY2(waitForScreen(QStringLiteral("preparing-download"), 60000), qPrintable(updaterLog().right(2500)));
    QCOMPARE(ZelkUpdateTestWorld::closeUpdaterWindow(), 1);
    QVERIFY(m_updater.waitForFinished(ZelkTestHangMs));
    // Checked before the exit code, which is meaningful only after a normal exit.
    QCOMPARE(m_updater.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_updater.exitCode(), 0);
    QVERIFY(!updaterLog().contains(QStringLiteral("screen downloading")));
    QVERIFY(PlatformMessageSender::findWindowsByProp(QStringLiteral("VekUpdate_Main_Frame")).isEmpty());
}

void TestUpdateWindowProcess::closeWhileInstallingWaitsForInstaller()
{
    QVERIFY(m_world.makePackage(QStringLiteral("slow")));
    QVERIFY(startUpdater("10"));
    QVERIFY2(waitForScreen(QStringLiteral("installing"), 60000), qPrintable(updaterLog().right(2500)));
    // The screen alone does not prove that the installer is running; its log file does, so the
    // window is closed only once that exists.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_world.installerLog()), ZelkTestHangMs);
    QCOMPARE(ZelkUpdateTestWorld::closeUpdaterWindow(), 1);
    // The installer is not cut off: the updater ends after it, with 0.
    QTest::qWait(500);
    QCOMPARE(m_updater.state(), QProcess::Running);
    QVERIFY(m_updater.waitForFinished(60000));
    QCOMPARE(m_updater.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_updater.exitCode(), 0);
    QCOMPARE(PlatformRegistry::value(ZelkRegKeys::InstallProgress, QStringLiteral("processNum")).toInt(), 100);
    QCOMPARE(getFileVersion(m_world.bin() + QStringLiteral("/Zelk")), QStringLiteral("5.2.0.1"));
    // The installation completed, so the program is started again.
    QTRY_COMPARE_WITH_TIMEOUT(ZelkUpdateTestWorld::readText(m_world.loaderLog()).trimmed(), QStringLiteral("-Force"), ZelkTestHangMs);
}

ZELK_TEST_MAIN(TestUpdateWindowProcess)
#include "tst_updatewindowprocess.moc"
