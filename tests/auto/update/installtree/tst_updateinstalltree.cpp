#include "Base/ZelkConstants.h"
#include "Common/system/ZelkConfigIni.h"
#include "Common/system/VekMutexUtils.h"
#include "Platform/PlatformRegistry.h"
#include "Update/ZelkShellExecute.h"
#include "Update/ZelkUpdateChecker.h"
#include "Update/ZelkUpdateInstallProgressThread.h"
#include "Update/ZelkUpdateInstallSteps.h"
#include "Update/ZelkUpdateInstaller.h"
#include "Update/ZelkUpdatePackageCheck.h"
#include "ZelkTestEnvironment.h"
#include "ZelkUpdateTestPackages.h"

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <csignal>

class TestUpdateInstallTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void installs_data();
    void installs();
    void hostileEntriesReplaceNothing_data();
    void hostileEntriesReplaceNothing();
    void hangingInstallerEndsWithItsRunner();
    void crashedInstallerEndsItsRunOnce();
    void failedRenameLeavesTheOldTree();
    void interruptedInstallIsUndoneByTheNext();
    void theVerifiedCopyRuns();
    void checkForceInstall_data();
    void checkForceInstall();

private:
    // Makes <Common>/5.2.0.1.exe holding Core/Bin/Zelk (5.2.0.1) and a data
    // file, plus extra make_setup arguments.
    bool makePackage(const QString &fault, const QStringList &extra = QStringList());
    // What one install() came to. Both flags stay false when the package was refused before the
    // start or when time ran out, so a test for failure must ask for failed and not just for a
    // missing success.
    struct Run
    {
        bool installed = false;
        bool failed = false;
        // The values in the order the polling thread reported them.
        QList<int> progress;
    };
    Run install(int timeoutMs = ZelkTestHangMs);
    QString mainVersion() const { return getFileVersion(m_bin + QStringLiteral("/Zelk")); }
    static QByteArray readAll(const QString &path);

    ZelkTestEnvironment m_env;
    QString m_prefix;
    QString m_common;
    QString m_bin;
    QString m_package;
    // The old release's main program, running during the install so that the tests can see that
    // replacing its file leaves it alone.
    QProcess m_oldMain;
};

QByteArray TestUpdateInstallTree::readAll(const QString &path)
{
    QFile f(path);
    // A missing file reads as empty, which lets init() poll for a log that the started program has
    // yet to create.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestUpdateInstallTree::initTestCase()
{
    // Skipping in initTestCase() skips the whole class, which is right because each test needs a
    // package it can sign.
    if (!ZelkUpdateTestPackages::haveSigningKey())
        QSKIP("this build pins a release key; no signing key for test packages");
    m_prefix = m_env.path(QStringLiteral("prefix"));
    QProcess cmake;
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.start(qEnvironmentVariable("ZELK_CMAKE"),
                {QStringLiteral("--install"), ZelkTestEnvironment::buildDir(), QStringLiteral("--prefix"), m_prefix});
    QVERIFY(cmake.waitForFinished(120000));
    QVERIFY2(cmake.exitCode() == 0, cmake.readAll().constData());
    m_common = m_prefix + QStringLiteral("/Core/Common");
    m_bin = m_prefix + QStringLiteral("/Core/Bin");
    m_package = m_common + QStringLiteral("/5.2.0.1.exe");
    QVERIFY(QFileInfo(m_common + QStringLiteral("/ZelkUpdate")).isExecutable());
    // "Path" names the prefix, while the install path below names the Core folder inside it.
    PlatformRegistry::setString(ZelkRegKeys::Root, QStringLiteral("Path"), m_prefix);
    PlatformRegistry::setString(ZelkRegKeys::Root, ZelkCommonConstants::InstallPath, m_prefix + QStringLiteral("/Core"));
    // The variables from here on reach the installer, the main program and the updater by
    // inheritance, so they must be set before any of these is started.
    m_env.setEnv("ZELK_APP_DIR", QFile::encodeName(m_common));
    m_env.setEnv("ZELK_INSTALLER_LOG", QFile::encodeName(m_env.path(QStringLiteral("installer.log"))));
    m_env.setEnv("ZELK_FAKE_MAIN_LOG", QFile::encodeName(m_env.path(QStringLiteral("main.log"))));
    ZelkConfigIni::setBaseDir(m_env.workDir());
    QVERIFY(ZelkConfigIni::setValue(QStringLiteral("Update/InstallPollMs"), 20));

    // The payload has three files: Zelk, data.bin and readme.txt. The faults at the third rename
    // are made for a tree of this size.
    const QString payload = m_env.path(QStringLiteral("payload/Core/Bin"));
    QDir().mkpath(payload);
    QVERIFY(QFile::copy(qEnvironmentVariable("ZELK_FAKE_MAIN_5201"), payload + QStringLiteral("/Zelk")));
    QByteArray data;
    for (int i = 0; i < 768 * 1024; ++i)
        data.append(char(i * 31 + (i >> 9)));
    m_env.writeFile(QStringLiteral("payload/Core/Bin/data.bin"), data);
    m_env.writeFile(QStringLiteral("payload/Core/Bin/readme.txt"), "5.2.0.1\n");
}

void TestUpdateInstallTree::init()
{
    // The old release, running from its place.
    QFile::remove(m_bin + QStringLiteral("/Zelk"));
    // The old release has no data.bin; finding one later means that files of the new version
    // arrived.
    QFile::remove(m_bin + QStringLiteral("/data.bin"));
    QVERIFY(QFile::copy(qEnvironmentVariable("ZELK_FAKE_MAIN_5200"), m_bin + QStringLiteral("/Zelk")));
    m_env.writeFile(QStringLiteral("prefix/Core/Bin/readme.txt"), "5.2.0.0\n");
    // An interrupted run leaves its journal and backup, and the next installer would act on them.
    // Only the test that wants this runs two installs without init() in between.
    QFile::remove(m_prefix + QStringLiteral("/Core/.setup-journal"));
    QDir(m_prefix + QStringLiteral("/Core/.setup-backup")).removeRecursively();
    QCOMPARE(mainVersion(), QStringLiteral("5.2.0.0"));
    QFile::remove(m_env.path(QStringLiteral("installer.log")));
    QFile::remove(m_env.path(QStringLiteral("main.log")));
    QFile::remove(m_package);
    // Removed so that its presence after a run can only come from that run's installer.
    PlatformRegistry::removeValue(ZelkRegKeys::Root, QStringLiteral("Version"));
    PlatformRegistry::removeValue(ZelkRegKeys::Root, QStringLiteral("UpdateFile"));
    m_oldMain.start(m_bin + QStringLiteral("/Zelk"), QStringList());
    QVERIFY(m_oldMain.waitForStarted(ZelkTestHangMs));
    // Waits for the exact line, because installs() later compares the whole log to show that no
    // second program was started.
    QTRY_VERIFY_WITH_TIMEOUT(readAll(m_env.path(QStringLiteral("main.log"))) == "started\n", ZelkTestHangMs);
}

void TestUpdateInstallTree::cleanup()
{
    // checkForceInstall() also calls this itself, so it can run twice in one row; the second time
    // no process is left and the wait returns at once.
    m_oldMain.kill();
    m_oldMain.waitForFinished(5000);
}

bool TestUpdateInstallTree::makePackage(const QString &fault, const QStringList &extra)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{"--key", qEnvironmentVariable("ZELK_UPDATE_SIGNING_KEY"), "--version", "5.2.0.1", "--out", m_package,
                     "--tree", m_env.path(QStringLiteral("payload"))};
    if (!fault.isEmpty())
        args << "--fault" << fault;
    // The extra arguments go last, after the version, output, payload and fault.
    tool.start(qEnvironmentVariable("ZELK_MAKE_SETUP"), args + extra);
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0) {
        // The tool's merged output is the only hint at why a package could not be built; the
        // caller just sees false.
        qWarning() << tool.readAll();
        return false;
    }
    return true;
}

// Plays a whole update for the current package. The order counts: check, judge connected, progress
// reset, poller started, and the installer started only when startInstall() has come.
TestUpdateInstallTree::Run TestUpdateInstallTree::install(int timeoutMs)
{
    Run run;
    ZelkUpdateInstaller *installer = ZelkUpdateInstaller::instance();
    ZelkNewVersionInfo info;
    info.hasNewVersion = true;
    info.updateType = 2; // installed now: install() asks for the start
    info.fileVersion = QStringLiteral("5.2.0.1");
    installer->setVersionInfo(info);
    installer->setInstallerPath(m_package);
    QSignalSpy installed(installer, &ZelkUpdateInstaller::installed);
    QSignalSpy failed(installer, &ZelkUpdateInstaller::installFailed);

    // What the window does: a fresh progress value, the checked package
    // started, its progress followed.
    const QString copy = ZelkUpdatePackageCheck::prepareToRun(m_package, nullptr);
    if (copy.isEmpty())
        return run;
    PlatformRegistry::setDWord(ZelkRegKeys::InstallProgress, QStringLiteral("processNum"), 100); // stale
    QObject owner;
    auto *runner = new ZelkShellExecute(&owner, false);
    // This connection makes the installer object judge the run; without it neither installed() nor
    // installFailed() would follow from the process's end.
    connect(runner, &ZelkShellExecute::finished, installer, &ZelkUpdateInstaller::installFinished);
    // Must precede poll.start(): the poller would otherwise read the stale 100 and take the update
    // for finished.
    ZelkUpdateInstaller::resetInstallProgress();
    ZelkUpdateInstallProgressThread poll;
    poll.setVersionInfo(info);
    poll.setInstallerPath(m_package);
    // Attached before the poller runs, because its request is what the first loop below waits for.
    QSignalSpy start(installer, &ZelkUpdateInstaller::startInstall);
    QSignalSpy progress(&poll, &ZelkUpdateInstallProgressThread::installProgress);
    poll.start();
    // The window starts the installer when it is asked to, not before: a
    // fast-failing installer could otherwise end before the poller asked.
    QElapsedTimer waited;
    // One clock for both loops, so timeoutMs bounds the asking and the installing together.
    waited.start();
    while (start.isEmpty() && waited.elapsed() < timeoutMs)
        QTest::qWait(20);
    if (start.count() != 1)
        return Run();
    // Runs the checked copy and not m_package, which could have changed since the check.
    runner->start(copy, QStringLiteral("/VERYSILENT -progress -update -norun"));
    while (installed.isEmpty() && failed.isEmpty() && waited.elapsed() < timeoutMs)
        QTest::qWait(20);
    // After a success the poller ends by itself once it has read 100, as the
    // window sees it; stopping it at once could drop that last reading.
    if (!installed.isEmpty())
        poll.wait(ZelkTestHangMs);
    // After a failure the value never reaches 100, so the poller has to be told to stop. The wait
    // that follows is needed because a QThread must not be destroyed while it runs.
    poll.setStopRequested(true);
    poll.wait(ZelkTestHangMs);
    run.installed = !installed.isEmpty();
    run.failed = !failed.isEmpty();
    for (const QList<QVariant> &p : progress)
        run.progress << p.at(0).toInt();
    return run;
}

void TestUpdateInstallTree::installs_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("finalProgress");
    QTest::newRow("sound") << "" << true << 100;
    QTest::newRow("slow") << "slow" << true << 100;
    // Progress was reset from the stale 100 before the start, so a 0 here means that the installer
    // ended without reporting any.
    QTest::newRow("exit 1") << "exit1" << false << 0;
    // Exit code 0 does not help: stopping at 80 is a failure and must leave the old version in
    // place.
    QTest::newRow("exit 0 at 80") << "stop80" << false << 80;
    QTest::newRow("crash") << "crash" << false << 0;
}

void TestUpdateInstallTree::installs()
{
    QFETCH(QString, fault);
    QFETCH(bool, success);
    QFETCH(int, finalProgress);
    QVERIFY(makePackage(fault));
    const Run run = install();
    QCOMPARE(run.installed, success);
    QCOMPARE(run.failed, !success);
    QCOMPARE(ZelkUpdateInstaller::installProgress(), finalProgress);
    // The log is compared as a whole, so it shows both that the arguments arrived unchanged and
    // that the installer ran only once.
    QCOMPARE(readAll(m_env.path(QStringLiteral("installer.log"))), QByteArray("/VERYSILENT -progress -update -norun\n"));
    // The running old program keeps running, and nothing new was started.
    QCOMPARE(m_oldMain.state(), QProcess::Running);
    // Gives a program started by mistake time to write its line before the log is compared.
    QTest::qWait(200);
    QCOMPARE(readAll(m_env.path(QStringLiteral("main.log"))), QByteArray("started\n"));
    // Asked for success and failure alike: no staging folder may outlive its run.
    QVERIFY(QDir(m_prefix + QStringLiteral("/Core")).entryList({".setup-staging-*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
    if (success) {
        QCOMPARE(mainVersion(), QStringLiteral("5.2.0.1"));
        QVERIFY(QFileInfo(m_bin + QStringLiteral("/Zelk")).isExecutable());
        QCOMPARE(QFileInfo(m_bin + QStringLiteral("/data.bin")).size(), qint64(768 * 1024));
        QCOMPARE(PlatformRegistry::value(ZelkRegKeys::Root, QStringLiteral("Version")).toString(), QStringLiteral("5.2.0.1"));
        QCOMPARE(run.progress.last(), 100);
        // Only the slow package is sure to be seen part way; a fast one can go from 0 to 100
        // between two polls.
        if (fault == "slow") {
            bool between = false;
            for (int p : run.progress)
                between = between || (p > 0 && p < 100);
            QVERIFY2(between, qPrintable(QString::number(run.progress.size())));
        }
    } else {
        QCOMPARE(mainVersion(), QStringLiteral("5.2.0.0"));
        QVERIFY(!QFileInfo::exists(m_bin + QStringLiteral("/data.bin")));
        QVERIFY(!PlatformRegistry::contains(ZelkRegKeys::Root, QStringLiteral("Version")));
    }
}

// The files of the tree below Core, path and bytes.
static QMap<QString, QByteArray> treeOf(const QString &core)
{
    QMap<QString, QByteArray> out;
    // Hidden files are included, so a journal or backup left behind would also show as a
    // difference between two snapshots.
    QDirIterator it(core, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The updater's folder is left out, because packages and their private copies come and go
        // there.
        if (path.contains(QLatin1String("/Common/")))
            continue;
        QFile f(path);
        // A file that cannot be read is entered as "?", so that it is not mistaken for an empty
        // one.
        out.insert(QDir(core).relativeFilePath(path), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?"));
    }
    return out;
}

// The third of three renames fails: the two before it are undone, and the
// tree is the old version, byte for byte.
void TestUpdateInstallTree::failedRenameLeavesTheOldTree()
{
    QVERIFY(makePackage(QStringLiteral("failrename3")));
    // Taken after init() has put the old release in place and before the installer touches it.
    const QMap<QString, QByteArray> before = treeOf(m_prefix + QStringLiteral("/Core"));
    const Run run = install();
    QVERIFY(run.failed);
    QVERIFY(!run.installed);
    QCOMPARE(treeOf(m_prefix + QStringLiteral("/Core")), before);
    QCOMPARE(mainVersion(), QStringLiteral("5.2.0.0"));
    // The version value must not run ahead of the files: it stays absent when the renames were
    // undone.
    QVERIFY(!PlatformRegistry::contains(ZelkRegKeys::Root, QStringLiteral("Version")));
}

// The installer dies after its third rename: its journal stays and tells
// the next run, whose installer undoes the half-done one before it installs.
void TestUpdateInstallTree::interruptedInstallIsUndoneByTheNext()
{
    QVERIFY(makePackage(QStringLiteral("crashrename3")));
    const Run crashed = install();
    QVERIFY(crashed.failed);
    QVERIFY(QFileInfo::exists(m_prefix + QStringLiteral("/Core/.setup-journal")));
    QVERIFY(makePackage(QString()));
    // Runs in the same test on purpose, since init() would have cleared the journal this installer
    // has to find.
    const Run next = install();
    QVERIFY(next.installed);
    QCOMPARE(mainVersion(), QStringLiteral("5.2.0.1"));
    // The text file shows that the content is new as well, not just the main program's version.
    QCOMPARE(readAll(m_bin + QStringLiteral("/readme.txt")), QByteArray("5.2.0.1\n"));
    QVERIFY(!QFileInfo::exists(m_prefix + QStringLiteral("/Core/.setup-journal")));
    QVERIFY(!QFileInfo::exists(m_prefix + QStringLiteral("/Core/.setup-backup")));
}

// The package changes after it was checked: what runs is the checked copy.
void TestUpdateInstallTree::theVerifiedCopyRuns()
{
    QVERIFY(makePackage(QString()));
    const QString copy = ZelkUpdatePackageCheck::prepareToRun(m_package, nullptr);
    QVERIFY(!copy.isEmpty());
    QVERIFY(copy != m_package);
    const QByteArray verified = readAll(copy);
    {
        // The inner block closes the file, so that the replacement is fully written before
        // anything is started.
        QFile swapped(m_package);
        QVERIFY(swapped.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The replacement would also exit with 0. The exit code alone could not tell the two
        // apart, so the main program's version decides at the end.
        swapped.write("#!/bin/sh\necho swapped >&2\nexit 0\n");
    }
    QCOMPARE(readAll(copy), verified);
    QObject owner;
    auto *runner = new ZelkShellExecute(&owner, false);
    QSignalSpy finished(runner, &ZelkShellExecute::finished);
    QCOMPARE(runner->start(copy, QStringLiteral("/VERYSILENT -progress -update -norun")), 0);
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().at(0).toInt(), 0);
    QCOMPARE(mainVersion(), QStringLiteral("5.2.0.1"));
}

void TestUpdateInstallTree::hostileEntriesReplaceNothing_data()
{
    QTest::addColumn<QStringList>("extra");
    const QString file = m_env.path(QStringLiteral("payload/Core/Bin/data.bin"));
    // Entries are given as name=source. From the prefix, "../x" leads to x beside it, and so does
    // "Core/../../x" in the next row; the test looks for that one file.
    QTest::newRow("climbs out") << QStringList{"--entry", "../x=" + file};
    QTest::newRow("climbs out inside") << QStringList{"--entry", "Core/../../x=" + file};
    QTest::newRow("absolute") << QStringList{"--entry", m_env.path(QStringLiteral("abs-x")) + "=" + file};
    QTest::newRow("backslash climb") << QStringList{"--entry", "..\\x=" + file};
    QTest::newRow("symbolic link") << QStringList{"--link", "Core/Bin/link=/etc/passwd"};
}

void TestUpdateInstallTree::hostileEntriesReplaceNothing()
{
    QFETCH(QStringList, extra);
    QVERIFY(makePackage(QString(), extra));
    const Run run = install();
    // One bad entry fails the whole package: the ordinary payload files beside it must not be
    // installed either.
    QVERIFY(run.failed);
    QCOMPARE(mainVersion(), QStringLiteral("5.2.0.0"));
    QVERIFY(!QFileInfo::exists(m_bin + QStringLiteral("/data.bin")));
    QVERIFY(!QFileInfo::exists(m_env.path(QStringLiteral("x"))));
    QVERIFY(!QFileInfo::exists(m_env.path(QStringLiteral("abs-x"))));
    // exists() follows a link to its target, so a link with a missing target would go unnoticed
    // without the second question.
    QVERIFY(!QFileInfo(m_bin + QStringLiteral("/link")).exists() && !QFileInfo(m_bin + QStringLiteral("/link")).isSymLink());
    QVERIFY(QDir(m_prefix + QStringLiteral("/Core")).entryList({".setup-staging-*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

void TestUpdateInstallTree::hangingInstallerEndsWithItsRunner()
{
    QVERIFY(makePackage(QStringLiteral("hang")));
    const QString copy = ZelkUpdatePackageCheck::prepareToRun(m_package, nullptr);
    QVERIFY(!copy.isEmpty());
    qint64 pid = 0;
    {
        // The inner scope destroys the owner, and with it the runner, while the installer is still
        // running.
        QObject owner;
        auto *runner = new ZelkShellExecute(&owner, false);
        QSignalSpy finished(runner, &ZelkShellExecute::finished);
        QCOMPARE(runner->start(copy, QStringLiteral("/VERYSILENT -progress -update")), 0);
        // The log shows that the installer has really begun; only then does it mean something that
        // it does not finish in the 500 ms below.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_env.path(QStringLiteral("installer.log"))), ZelkTestHangMs);
        QVERIFY(!finished.wait(500));
        // The process id has to be read here, since the QProcess goes with the runner at the end
        // of the scope.
        const QProcess *child = runner->findChild<QProcess *>();
        QVERIFY(child);
        pid = child->processId();
        // Signal 0 delivers nothing and only asks whether the process exists.
        QCOMPARE(::kill(pid_t(pid), 0), 0);
    }
    // The runner does not wait for it; it is ended all the same.
    QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(pid), 0) != 0 && errno == ESRCH, ZelkTestHangMs);
    QCOMPARE(mainVersion(), QStringLiteral("5.2.0.0"));
}

// A crashed installer ends its run once: one report of the steps, one
// failure of the installer (one "安装失败" record), and the steps can start
// the next installer. The private copy of each run goes when it ends.
void TestUpdateInstallTree::crashedInstallerEndsItsRunOnce()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    QVERIFY(makePackage(QStringLiteral("crash")));
    ZelkUpdateInstallSteps steps;
    QSignalSpy ended(&steps, &ZelkUpdateInstallSteps::installerFinished);
    QSignalSpy failed(ZelkUpdateInstaller::instance(), &ZelkUpdateInstaller::installFailed);
    const auto runCopies = [this] {
        return QDir(m_common).entryList({QStringLiteral(".run-*")}, QDir::Dirs | QDir::Hidden);
    };
    QVERIFY(steps.startInstaller(m_package, nullptr, QStringLiteral("/VERYSILENT -progress -update")));
    // While the installer runs there is exactly one private copy; the later checks show that it
    // goes when the run ends.
    QCOMPARE(runCopies().size(), 1);
    QVERIFY(ended.wait(ZelkTestHangMs));
    QCOMPARE(ended.first().at(1).value<QProcess::ExitStatus>(), QProcess::CrashExit);
    // The crash must free the steps again, or the second start below would be refused.
    QVERIFY(!steps.busy());
    // The process's own end after its crash comes in the same turn of the
    // event loop.
    QTest::qWait(100);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(runCopies(), QStringList());

    QVERIFY(makePackage(QString()));
    QVERIFY(steps.startInstaller(m_package, nullptr, QStringLiteral("/VERYSILENT -progress -update -norun")));
    // wait() needs a new signal and does not count the one from the crash, so this is the second
    // run's end and last() belongs to it.
    QVERIFY(ended.wait(ZelkTestHangMs));
    QCOMPARE(ended.last().at(0).toInt(), 0);
    QCOMPARE(mainVersion(), QStringLiteral("5.2.0.1"));
    // Still 1 from the crash: the good run adds no failure.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(runCopies(), QStringList());
}

void TestUpdateInstallTree::checkForceInstall_data()
{
    QTest::addColumn<QString>("installed"); // fake main program version
    QTest::addColumn<bool>("holdMutex");
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("packageKept");
    // The last column stands for two things, the package file and the "UpdateFile" value; they are
    // kept or removed together.
    QTest::newRow("pending") << "5200" << false << false << QByteArray("HasForceInstall") << true;
    // Holding the updater's mutex must not change the answer: the question can be asked while
    // another updater is at work.
    QTest::newRow("pending, another updater runs") << "5200" << true << false << QByteArray("HasForceInstall") << true;
    QTest::newRow("already installed") << "5201" << false << false << QByteArray("HasntForceInstall") << false;
    QTest::newRow("damaged package") << "5200" << false << true << QByteArray("HasntForceInstall") << false;
}

void TestUpdateInstallTree::checkForceInstall()
{
    QFETCH(QString, installed);
    QFETCH(bool, holdMutex);
    QFETCH(bool, damaged);
    QFETCH(QByteArray, answer);
    QFETCH(bool, packageKept);
    if (installed == "5201") {
        cleanup();
        QFile::remove(m_bin + QStringLiteral("/Zelk"));
        QVERIFY(QFile::copy(qEnvironmentVariable("ZELK_FAKE_MAIN_5201"), m_bin + QStringLiteral("/Zelk")));
    }
    QVERIFY(makePackage(QString()));
    if (damaged) {
        QFile f(m_package);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Overwrites six bytes in the middle; the size stays the same, so the damage can only be
        // found by looking at the content.
        f.seek(f.size() / 2);
        f.write("damage");
    }
    PlatformRegistry::setString(ZelkRegKeys::Root, QStringLiteral("UpdateFile"), m_package);
    // Declared outside the branch so that the mutex is held until the updater has answered.
    VekMutexUtils mutex;
    if (holdMutex) {
        mutex.createMutex(ZelkCommonConstants::UpdateMutexName);
        QVERIFY(VekMutexUtils::isMutexExist(ZelkCommonConstants::UpdateMutexName));
    }
    QProcess updater;
    updater.start(m_common + QStringLiteral("/ZelkUpdate"), {QStringLiteral("CheckForceInstall")});
    QVERIFY(updater.waitForFinished(ZelkTestHangMs));
    // The exit code is 0 for either answer; the caller has to read the text, which is compared
    // exactly and so has no line break.
    QCOMPARE(updater.exitCode(), 0);
    QCOMPARE(updater.readAllStandardOutput(), answer);
    QCOMPARE(QFileInfo::exists(m_package), packageKept);
    QCOMPARE(!PlatformRegistry::value(ZelkRegKeys::Root, QStringLiteral("UpdateFile")).toString().isEmpty(), packageKept);
}

ZELK_TEST_MAIN(TestUpdateInstallTree)
#include "tst_updateinstalltree.moc"
