/*
 * Checks three judgements around an update package: install it now or keep it for later, whether a
 * kept forced update is still pending, and whether an installer that ended really succeeded. The
 * tests play the outside world by writing registry values, package files and a versioned main
 * program, then read back signals, values and files. The installer object is one shared instance,
 * so init() has to give each data row a new environment and clear the version info and path first.
 * Later tests start real processes and the polling thread, whose results arrive while the event
 * loop turns, so those waits are bounded.
 */
#include "Base/ZelkConstants.h"
#include "Common/system/ZelkConfigIni.h"
#include "Platform/PlatformRegistry.h"
#include "Update/ZelkShellExecute.h"
#include "Update/ZelkUpdateInstallProgressThread.h"
#include "Update/ZelkUpdateInstaller.h"
#include "ZelkTestEnvironment.h"
#include "ZelkUpdateTestPackages.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace ZelkUpdateTestPackages;

class TestUpdateInstaller : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void installDecides_data();
    void installDecides();
    void pendingForcedUpdate_data();
    void pendingForcedUpdate();
    void installFinishedJudges_data();
    void installFinishedJudges();
    void staleProgressDoesNotPassForSuccess();
    void updaterInAUserFolderFindsTheInstallation();
    void crashedInstallerFailsOnce();
    void progressThreadFollowsToHundred();
    void progressThreadStopsWhenAsked();

private:
    // The tests take an empty string as "nothing stored", so one comparison covers both a value
    // that was never written and one that was removed.
    QString updateFile() const
    {
        return PlatformRegistry::value(ZelkRegKeys::Root, QStringLiteral("UpdateFile")).toString();
    }
    // Plays the installer's part. The polling thread reports this number and installFinished()
    // judges by it, so a test can set any stage without running an installer.
    void setProgress(int value)
    {
        PlatformRegistry::setDWord(ZelkRegKeys::InstallProgress, QStringLiteral("processNum"), quint32(value));
    }

    // Held by pointer so that init() can destroy and rebuild it for each row.
    std::unique_ptr<ZelkTestEnvironment> m_env;
    // The updater's own folder. A package must lie here to count as a pending forced update.
    QString m_common;
    // The main program whose version is compared with the package. init() sets only the path; a
    // test that needs the file writes it.
    QString m_main;
};

void TestUpdateInstaller::init()
{
    // Destroys the old environment before the next is built. With only the second reset(), the new
    // one would be constructed while the old one still existed, and the old one's teardown would
    // come after the new one's setup.
    m_env.reset();
    m_env.reset(new ZelkTestEnvironment);
    m_common = m_env->path(QStringLiteral("prefix/Core/Common"));
    m_main = m_env->path(QStringLiteral("prefix/Core/Bin/Zelk"));
    QDir().mkpath(m_common);
    m_env->setEnv("ZELK_APP_DIR", QFile::encodeName(m_common));
    ZelkConfigIni::setBaseDir(m_env->workDir());
    // A short poll interval keeps the thread tests quick.
    QVERIFY(ZelkConfigIni::setValue(QStringLiteral("Update/InstallPollMs"), 20));
    ZelkUpdateInstaller *installer = ZelkUpdateInstaller::instance();
    // The shared instance outlives the environment, so what the previous row left in it is cleared
    // here.
    installer->setVersionInfo(ZelkNewVersionInfo());
    installer->setInstallerPath(QString());
}

void TestUpdateInstaller::installDecides_data()
{
    QTest::addColumn<bool>("hasNewVersion");
    QTest::addColumn<int>("updateType");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<bool>("stored");
    QTest::newRow("nothing new") << false << 2 << "installed" << false;
    // A forced update is reported as installed although nothing ran. Its path goes to
    // "UpdateFile", where hasPendingForcedUpdate() finds it later.
    QTest::newRow("forced update kept for later") << true << 1 << "installed" << true;
    QTest::newRow("ordinary update installs now") << true << 2 << "startInstall" << false;
    QTest::newRow("no automatic download, installs now") << true << 3 << "startInstall" << false;
}

void TestUpdateInstaller::installDecides()
{
    QFETCH(bool, hasNewVersion);
    QFETCH(int, updateType);
    QFETCH(QString, signal);
    QFETCH(bool, stored);
    ZelkNewVersionInfo info;
    info.hasNewVersion = hasNewVersion;
    info.updateType = updateType;
    info.fileVersion = QStringLiteral("5.2.0.1");
    // Only the path is handed over and no package is written there, so these rows rest on the
    // version info alone.
    const QString path = m_common + QStringLiteral("/5.2.0.1.exe");
    ZelkUpdateInstaller *installer = ZelkUpdateInstaller::instance();
    installer->setVersionInfo(info);
    installer->setInstallerPath(path);
    QSignalSpy installed(installer, &ZelkUpdateInstaller::installed);
    QSignalSpy start(installer, &ZelkUpdateInstaller::startInstall);
    installer->install();
    // Exactly one of the two signals must come, and it must come during the install() call, since
    // no event loop runs in between.
    QCOMPARE(installed.count(), signal == "installed" ? 1 : 0);
    QCOMPARE(start.count(), signal == "startInstall" ? 1 : 0);
    if (!start.isEmpty()) {
        QCOMPARE(start.at(0).at(0).toBool(), true);
        QCOMPARE(start.at(0).at(1).toString(), path);
    }
    QCOMPARE(updateFile(), stored ? path : QString());
}

void TestUpdateInstaller::pendingForcedUpdate_data()
{
    QTest::addColumn<QString>("package");   // file written (relative to the prefix), "" none
    QTest::addColumn<QString>("kind");      // "good", "damaged"
    QTest::addColumn<QString>("value");     // "UpdateFile" (relative to the prefix unless absolute-looking)
    QTest::addColumn<QString>("installed"); // version of Core/Bin/Zelk, "" none
    QTest::addColumn<bool>("pending");
    QTest::addColumn<bool>("valueKept");
    QTest::addColumn<bool>("fileKept");

    const QString pkg = QStringLiteral("Core/Common/5.2.0.1.exe");
    // The rows have three kinds of outcome: pending with all kept, not pending with value and
    // package both removed, and not pending with the value removed but the file left alone.
    QTest::newRow("newer than installed") << pkg << "good" << pkg << "5.2.0.0" << true << true << true;
    QTest::newRow("already installed") << pkg << "good" << pkg << "5.2.0.1" << false << false << false;
    QTest::newRow("installed is newer") << pkg << "good" << pkg << "5.3.0.0" << false << false << false;
    QTest::newRow("no main program") << pkg << "good" << pkg << "" << true << true << true;
    // With no package written, the last column is not compared in this row.
    QTest::newRow("missing file") << "" << "good" << pkg << "5.2.0.0" << false << false << false;
    // The value is dropped but the file stays: a registry value naming a place outside the
    // updater's folder must not lead to a deletion there.
    QTest::newRow("outside the updater's folder") << "elsewhere/5.2.0.1.exe" << "good" << "elsewhere/5.2.0.1.exe"
                                                  << "5.2.0.0" << false << false << true;
    // The stored path begins with the updater's folder as text, but Core/Common/../Bin resolves to
    // Core/Bin. A plain prefix comparison would accept it.
    QTest::newRow("climbing out of the folder") << "Core/Bin/5.2.0.1.exe" << "good" << "Core/Common/../Bin/5.2.0.1.exe"
                                                << "5.2.0.0" << false << false << true;
    // The file lies in the right folder and holds a good package, but its name is not a version
    // with ".exe". It must survive, since the updater's own program has this name.
    QTest::newRow("not a package name") << "Core/Common/ZelkUpdate" << "good" << "Core/Common/ZelkUpdate"
                                        << "5.2.0.0" << false << false << true;
    QTest::newRow("damaged package") << pkg << "damaged" << pkg << "5.2.0.0" << false << false << false;
    // A good package on its own is not enough; without the value nothing is pending and the file
    // is not touched.
    QTest::newRow("no value") << pkg << "good" << "" << "5.2.0.0" << false << false << true;
}

void TestUpdateInstaller::pendingForcedUpdate()
{
    QFETCH(QString, package);
    QFETCH(QString, kind);
    QFETCH(QString, value);
    QFETCH(QString, installed);
    QFETCH(bool, pending);
    QFETCH(bool, valueKept);
    QFETCH(bool, fileKept);
    if (!haveSigningKey())
        QSKIP("this build pins a release key; no signing key for test packages");
    const QString prefix = m_env->path(QStringLiteral("prefix")) + QLatin1Char('/');
    if (!package.isEmpty()) {
        const QString path = prefix + package;
        QVERIFY(writePackage(path, QFileInfo(path).completeBaseName().contains('.') ? QFileInfo(path).completeBaseName()
                                                                                     : QStringLiteral("5.2.0.1")));
        if (kind == "damaged") {
            QFile f(path);
            // ReadWrite does not truncate, so the write below replaces a single byte at offset 100
            // and leaves the rest of the package as it was.
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(100);
            f.write("X");
        }
    }
    if (!installed.isEmpty())
        QVERIFY(writeVersionedFile(m_main, installed));
    // The path is stored as joined, without normalising, so that a ".." in the row reaches the
    // code under test.
    if (!value.isEmpty())
        PlatformRegistry::setString(ZelkRegKeys::Root, QStringLiteral("UpdateFile"), prefix + value);

    // This call both answers and tidies up, so the value and the file can only be judged after it.
    QCOMPARE(ZelkUpdateInstaller::instance()->hasPendingForcedUpdate(), pending);
    QCOMPARE(!updateFile().isEmpty(), valueKept);
    if (!package.isEmpty())
        QCOMPARE(QFileInfo::exists(prefix + package), fileKept);
}

void TestUpdateInstaller::installFinishedJudges_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("progress");
    QTest::addColumn<QString>("mainVersion"); // "" no main program
    QTest::addColumn<QString>("package");
    QTest::addColumn<bool>("success");
    const int normal = int(QProcess::NormalExit);
    const int crash = int(QProcess::CrashExit);
    const QString pkg = QStringLiteral("5.2.0.1.exe");
    // Success needs everything at once: a normal exit, code 0, progress 100 and a main program
    // with the package's version. The failing rows below each break a part of that.
    QTest::newRow("done") << 0 << normal << 100 << "5.2.0.1" << pkg << true;
    QTest::newRow("exit 0 at 80") << 0 << normal << 80 << "5.2.0.1" << pkg << false;
    QTest::newRow("exit 1") << 1 << normal << 100 << "5.2.0.1" << pkg << false;
    QTest::newRow("crashed") << 0 << crash << 100 << "5.2.0.1" << pkg << false;
    // QProcess::FailedToStart is 0 as a number, so the code looks like a clean exit and the crash
    // status has to decide.
    QTest::newRow("failed to start") << int(QProcess::FailedToStart) << crash << 100 << "5.2.0.1" << pkg << false;
    QTest::newRow("100 but the old program stays") << 0 << normal << 100 << "5.2.0.0" << pkg << false;
    QTest::newRow("100 but no main program") << 0 << normal << 100 << "" << pkg << false;
    // "setup.bin" carries no version to compare with, so a missing main program does not count
    // against it. In the row above, the package name does give a version, and the same missing
    // program is a failure.
    QTest::newRow("version unknown, 100 is enough") << 0 << normal << 100 << "" << "setup.bin" << true;
}

void TestUpdateInstaller::installFinishedJudges()
{
    QFETCH(int, exitCode);
    QFETCH(int, status);
    QFETCH(int, progress);
    QFETCH(QString, mainVersion);
    QFETCH(QString, package);
    QFETCH(bool, success);
    if (!mainVersion.isEmpty())
        QVERIFY(writeVersionedFile(m_main, mainVersion));
    setProgress(progress);
    ZelkUpdateInstaller *installer = ZelkUpdateInstaller::instance();
    installer->setInstallerPath(m_common + QLatin1Char('/') + package);
    QSignalSpy installed(installer, &ZelkUpdateInstaller::installed);
    QSignalSpy failed(installer, &ZelkUpdateInstaller::installFailed);
    // Called directly with the row's values; no process runs, so the signals can be compared
    // straight away.
    installer->installFinished(exitCode, QProcess::ExitStatus(status));
    QCOMPARE(installed.count(), success ? 1 : 0);
    QCOMPARE(failed.count(), success ? 0 : 1);
}

// An installation this user cannot write: the updater runs from a folder of
// the user's own and judges the main program the registry's "Path" names.
void TestUpdateInstaller::updaterInAUserFolderFindsTheInstallation()
{
    if (!haveSigningKey())
        QSKIP("this build pins a release key; no signing key for test packages");
    const QString user = m_env->path(QStringLiteral("user/Zelk/Common"));
    QDir().mkpath(user);
    // Replaces the folder set by init(). The main program no longer lies beside the updater's
    // folder and can only be found through "Path", written next.
    m_env->setEnv("ZELK_APP_DIR", QFile::encodeName(user));
    PlatformRegistry::setString(ZelkRegKeys::Root, QStringLiteral("Path"), m_env->path(QStringLiteral("prefix")));
    QVERIFY(writeVersionedFile(m_main, QStringLiteral("5.2.0.1")));
    const QString package = user + QStringLiteral("/5.2.0.1.exe");
    QVERIFY(writePackage(package, QStringLiteral("5.2.0.1")));
    ZelkUpdateInstaller *installer = ZelkUpdateInstaller::instance();

    // Installed already: no forced update is left pending.
    PlatformRegistry::setString(ZelkRegKeys::Root, QStringLiteral("UpdateFile"), package);
    QVERIFY(!installer->hasPendingForcedUpdate());
    QVERIFY(!QFileInfo::exists(package));

    // The installer's end is judged by that main program.
    setProgress(100);
    // The package was deleted by the check above. That does not matter here, because the expected
    // version is taken from the file name and not from the file.
    installer->setInstallerPath(package);
    QSignalSpy installed(installer, &ZelkUpdateInstaller::installed);
    installer->installFinished(0, QProcess::NormalExit);
    QCOMPARE(installed.count(), 1);
}

// A crashed installer ends its run once: one "安装失败" record, one
// installFailed(); its private copy goes with the run.
void TestUpdateInstaller::crashedInstallerFailsOnce()
{
    if (!haveSigningKey())
        QSKIP("this build pins a release key; no signing key for test packages");
    // The finished() signal carries this type, and a signal spy can only record arguments known to
    // the meta-type system.
    qRegisterMetaType<QProcess::ExitStatus>();
    // The shell kills itself with a signal, which QProcess reports as a crash and not as an exit
    // code.
    const QString stub = m_env->writeFile(QStringLiteral("crash.sh"), "#!/bin/sh\nkill -SEGV $$\n");
    const QString package = m_common + QStringLiteral("/5.2.0.1.exe");
    QVERIFY(writePackage(package, QStringLiteral("5.2.0.1"), QByteArray(5000, 'p'), stub));
    ZelkUpdateInstaller *installer = ZelkUpdateInstaller::instance();
    installer->setInstallerPath(package);
    QSignalSpy failed(installer, &ZelkUpdateInstaller::installFailed);
    QObject owner;
    ZelkShellExecute *runner = ZelkUpdateInstaller::startInstaller(package, nullptr, QStringLiteral("-progress"), &owner);
    QVERIFY(runner);
    QSignalSpy ended(runner, &ZelkShellExecute::finished);
    QVERIFY(failed.wait(ZelkTestHangMs));
    // The process's own end after its crash comes in the same turn of the
    // event loop.
    QTest::qWait(200);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(failed.count(), 1);
    // The run folders begin with a dot, so they are listed only with the Hidden filter; without it
    // this check would pass even if one were left.
    QCOMPARE(QDir(m_common).entryList({QStringLiteral(".run-*")}, QDir::Dirs | QDir::Hidden), QStringList());
    QVERIFY(QFileInfo::exists(package));
}

// A 100 left by an earlier run, and an installer that exits 0 at once
// without doing anything: the reset before the start makes it a failure.
void TestUpdateInstaller::staleProgressDoesNotPassForSuccess()
{
    // The main program already has the package's version, so the version comparison would pass.
    // Only the progress value can turn this run into a failure.
    QVERIFY(writeVersionedFile(m_main, QStringLiteral("5.2.0.1")));
    setProgress(100);
    ZelkUpdateInstaller *installer = ZelkUpdateInstaller::instance();
    installer->setInstallerPath(m_common + QStringLiteral("/5.2.0.1.exe"));
    QSignalSpy installed(installer, &ZelkUpdateInstaller::installed);
    QSignalSpy failed(installer, &ZelkUpdateInstaller::installFailed);
    QObject owner;
    auto *runner = new ZelkShellExecute(&owner, false);
    connect(runner, &ZelkShellExecute::finished, installer, &ZelkUpdateInstaller::installFinished);
    // Has to come before the start: /bin/true writes no progress, so without the reset the old 100
    // would be read when it ends.
    ZelkUpdateInstaller::resetInstallProgress();
    QCOMPARE(runner->start(QStringLiteral("/bin/true"), QStringLiteral("/VERYSILENT")), 0);
    QVERIFY(failed.wait(ZelkTestHangMs));
    QCOMPARE(installed.count(), 0);
}

void TestUpdateInstaller::progressThreadFollowsToHundred()
{
    setProgress(30);
    ZelkUpdateInstallProgressThread thread;
    ZelkNewVersionInfo none; // nothing new: the installer reports installed at once
    thread.setVersionInfo(none);
    thread.setInstallerPath(m_common + QStringLiteral("/5.2.0.1.exe"));
    QSignalSpy progress(&thread, &ZelkUpdateInstallProgressThread::installProgress);
    QSignalSpy installed(&thread, &ZelkUpdateInstallProgressThread::installed);
    thread.start();
    // The 30 must have been reported before 60 is written, or the thread could miss it between two
    // polls and the first value would not be 30.
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), ZelkTestHangMs);
    setProgress(60);
    QTRY_VERIFY_WITH_TIMEOUT(progress.last().at(0).toInt() == 60, ZelkTestHangMs);
    setProgress(100);
    // No stop is requested here; the thread has to end by itself once it has read 100.
    QVERIFY(thread.wait(ZelkTestHangMs));
    // The signal may need a turn of the event loop after the thread has ended, so the count is
    // retried and not compared at once.
    QTRY_COMPARE_WITH_TIMEOUT(installed.count(), 1, ZelkTestHangMs);
    QCOMPARE(progress.first().at(0).toInt(), 30);
    QCOMPARE(progress.last().at(0).toInt(), 100);
    // The thread does not reset the value itself.
    QCOMPARE(ZelkUpdateInstaller::installProgress(), 100);
}

void TestUpdateInstaller::progressThreadStopsWhenAsked()
{
    setProgress(10);
    ZelkUpdateInstallProgressThread thread;
    QSignalSpy progress(&thread, &ZelkUpdateInstallProgressThread::installProgress);
    thread.start();
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), ZelkTestHangMs);
    // At 10 the thread would go on polling. The request alone has to end it, without a 100 and
    // without another value being reported.
    thread.setStopRequested(true);
    QVERIFY(thread.wait(ZelkTestHangMs));
    QVERIFY(progress.last().at(0).toInt() == 10);
}

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included here
// as well.
ZELK_TEST_MAIN(TestUpdateInstaller)
#include "tst_updateinstaller.moc"
