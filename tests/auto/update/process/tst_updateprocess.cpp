/*
 * Runs the installed updater as a separate process and judges it by its exit code, its output, the
 * files it leaves and the arguments its restarted main program notes down. One install tree is
 * made for the whole run, with a recorder program put in the main program's place. Each data row
 * then gets a new record file and starts without Update.ini, plants its files or registry values,
 * runs the updater and compares. The tree and the registry are shared by the cases, so what init()
 * does not reset has to be put back by the case that changed it.
 */
#include "Base/ZelkConstants.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/core/PlatformNamedMutex.h"
#include "ZelkHeldPort.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestProcess.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// A file that cannot be opened reads as empty. Comparing with non-empty text therefore also proves
// that the file is still there.
static QByteArray readAllOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

namespace {

// Not for a FIFO: opening one for reading would block until a writer came, which is why the FIFO
// row of the log case looks at the file type instead.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. init() runs before each data row,
// not just before each function, so every row starts with its own record file.
class TestUpdateProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void modeWordsPickInstall_data();
    void modeWordsPickInstall();
    void installAppliesStagingAndEndsService();
    void badUpdateIniChangesNothing_data();
    void badUpdateIniChangesNothing();
    void uncopyableFileKeepsStaging();
    void linksOnTheWayAreRefused_data();
    void linksOnTheWayAreRefused();
    void twoUpdatersStartedTogetherOneRuns();
    void secondInstanceEndsAtOnce();
    void unattendedModesWithNothingToDo();
    void cleanLogKeepsOtherNames();
    void logOnlyIntoTheUsersOwnFile_data();
    void logOnlyIntoTheUsersOwnFile();
    void engineHook_data();
    void engineHook();

private:
    // Holds what one updater run left behind. An exitCode of -1 means that the run did not finish
    // in time or never started, -2 that it crashed. Neither can be mistaken for the 0 or 1 the
    // cases expect.
    struct Run
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    Run runUpdater(const QStringList &args);
    QStringList recorded();
    QString waitForRecord();
    void pointUpdateSiteAtClosedPort();
    void stage(const QString &name);

    ZelkTestEnvironment m_env;
    // Held, never listening: a connection to it is refused for the whole
    // run, and no other test can be handed the number.
    ZelkHeldPort m_closedPort;
    QString m_prefix;
    QString m_common;
    QString m_bin;
    // Path of the file the recorder writes its arguments to; init() changes it for each row.
    QString m_record;
    int m_case = 0;
};

void TestUpdateProcess::initTestCase()
{
    m_prefix = m_env.path(QStringLiteral("prefix"));
    QProcess install;
    // Error output goes into the same stream, so that the failure message below shows why the
    // install failed.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(qEnvironmentVariable("ZELK_CMAKE"),
                  {QStringLiteral("--install"), ZelkTestEnvironment::buildDir(), QStringLiteral("--prefix"), m_prefix});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());
    m_common = m_prefix + QStringLiteral("/Core/Common");
    m_bin = m_prefix + QStringLiteral("/Core/Bin");
    QVERIFY(QFileInfo(m_common + QStringLiteral("/ZelkUpdate")).isExecutable());
    QDir().mkpath(m_bin);
    // QFile::copy does not overwrite, so an installed main program has to go before the recorder
    // can take its name.
    QFile::remove(m_bin + QStringLiteral("/Zelk"));
    // The updater restarts whatever lies at this path. With the recorder here, a restart shows up
    // as a line of arguments that waitForRecord() can read.
    QVERIFY(QFile::copy(qEnvironmentVariable("ZELK_UPDATE_RECORDER"), m_bin + QStringLiteral("/Zelk")));
    // Both values name the same tree. unattendedModesWithNothingToDo() moves just this one for a
    // single run and puts it back.
    PlatformRegistry::setString(ZelkRegKeys::Root, QStringLiteral("Path"), m_prefix);
    PlatformRegistry::setString(ZelkRegKeys::Root, ZelkCommonConstants::InstallPath, m_prefix);
}

void TestUpdateProcess::init()
{
    // A main program restarted by an earlier case may still be writing; each
    // case gets a record file of its own.
    m_record = m_env.path(QStringLiteral("record-%1.log").arg(++m_case));
    // Set before the updater starts, because the main program it restarts gets the path by way of
    // the environment.
    m_env.setEnv("ZELK_UPDATE_RECORD", QFile::encodeName(m_record));
    // Several cases check that Update.ini is kept after a failure. Without this the next row would
    // act on the name left in it, such as "S" or "L".
    QFile::remove(m_common + QStringLiteral("/Update.ini"));
}

// Runs the installed updater to its end and gathers the result. The output is read after the end,
// when all of it has arrived.
TestUpdateProcess::Run TestUpdateProcess::runUpdater(const QStringList &args)
{
    Run run;
    QProcess p;
    p.start(m_common + QStringLiteral("/ZelkUpdate"), args);
    // Also false when the program could not be started. The result then keeps its -1 and the case
    // fails on the exit code.
    if (!p.waitForFinished(ZelkTestHangMs)) {
        p.kill();
        p.waitForFinished(2000);
        return run;
    }
    // QProcess's exit code means nothing after a crash, so a crash gets a number of its own.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

// The main program is a process of its own and may write after the updater has ended, so its
// record is polled for and not read once. When the time runs out the result is an empty string,
// which differs from every expected restart line. The recorder's line end is trimmed off.
QString TestUpdateProcess::waitForRecord()
{
    QFile f(m_record);
    QDeadlineTimer deadline(ZelkTestHangMs);
    while (!(f.exists() && f.size() > 0) && !deadline.hasExpired())
        QTest::qWait(10);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll()).trimmed();
}

// An update service nobody answers at.
void TestUpdateProcess::pointUpdateSiteAtClosedPort()
{
    const quint16 port = m_closedPort.port();
    QVERIFY(port != 0);
    // QSettings writes the file at the latest when it is destroyed at the end of this function, so
    // the address is on disk before a caller starts the updater.
    QSettings ini(m_bin + QStringLiteral("/config.ini"), QSettings::IniFormat);
    ini.setValue(ZelkSiteSettings::CloudWebsiteUpdateKey, QStringLiteral("http://127.0.0.1:%1").arg(port));
}

// Lays out an update as the updater expects to find it: Common/<name>/Cully/Bin mirrors Core/Bin.
// For "N", N/Cully/Bin/plugins/p.txt should end up as Core/Bin/plugins/p.txt. The file in the
// sub-folder shows that the copying goes below the first level.
void TestUpdateProcess::stage(const QString &name)
{
    const QString bin = m_common + QLatin1Char('/') + name + QStringLiteral("/Cully/Bin");
    QDir().mkpath(bin + QStringLiteral("/plugins"));
    QFile a(bin + QStringLiteral("/new.txt"));
    QVERIFY(a.open(QIODevice::WriteOnly));
    a.write("new");
    // Closed so that the text is written out; the second file is closed when it goes out of scope.
    a.close();
    QFile b(bin + QStringLiteral("/plugins/p.txt"));
    QVERIFY(b.open(QIODevice::WriteOnly));
    b.write("plugin");
}

// The mode word is accepted with "-", with "/" or bare, and in any case. The rows have no
// Update.ini, so nothing is staged, and the main program is still restarted with -Force. A
// ShowWizard word given to the updater is handed on after it.
void TestUpdateProcess::modeWordsPickInstall_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("restartedWith");
    QTest::newRow("-install") << QStringList{"-install"} << "-Force";
    QTest::newRow("/INSTALL") << QStringList{"/INSTALL"} << "-Force";
    QTest::newRow("Install ShowWizard") << QStringList{"Install", "ShowWizard"} << "-Force ShowWizard";
}

void TestUpdateProcess::modeWordsPickInstall()
{
    QFETCH(QStringList, args);
    QFETCH(QString, restartedWith);
    const Run run = runUpdater(args);
    QCOMPARE(run.exitCode, 0);
    // The updater is expected to keep standard output empty; the other modes are checked for this
    // too.
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(waitForRecord(), restartedWith);
}

// The good path from end to end: staged files arrive in Core/Bin, the staging folder and
// Update.ini disappear, the service process ends and the main program is restarted.
void TestUpdateProcess::installAppliesStagingAndEndsService()
{
    stage(QStringLiteral("N"));
    // The line end after the name is on purpose: it must not become part of the folder name.
    m_env.writeFile(QStringLiteral("prefix/Core/Common/Update.ini"), "N\n");
    ZelkTestProcess service;
    // The helper just sleeps and does not end by itself when the updater runs. It carries the name
    // TvSoftHelper as an argument, which is the one thing here that marks it as the service.
    QVERIFY(service.startHelper({QStringLiteral("sleep"), QStringLiteral("60"), QStringLiteral("TvSoftHelper")}));

    const Run run = runUpdater({QStringLiteral("-install")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray());
    QFile copied(m_bin + QStringLiteral("/new.txt"));
    QVERIFY(copied.open(QIODevice::ReadOnly));
    QCOMPARE(copied.readAll(), QByteArray("new"));
    QVERIFY(QFileInfo(m_bin + QStringLiteral("/plugins/p.txt")).isFile());
    // The folder and the ini go together after a full copy. If either stayed, a later run would
    // find an update that is half there.
    QVERIFY(!QFileInfo::exists(m_common + QStringLiteral("/N")));
    QVERIFY(!QFileInfo::exists(m_common + QStringLiteral("/Update.ini")));
    // Waited for, since the service may still be on its way out when the updater has already
    // returned.
    QVERIFY(service.waitForFinished(ZelkTestHangMs));
    QCOMPARE(waitForRecord(), QStringLiteral("-Force"));
}

void TestUpdateProcess::badUpdateIniChangesNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    // Joined to Core/Common and Cully/Bin, ".." leads to Core/Cully/Bin, the empty name to
    // Core/Common/Cully/Bin and "a/b" to Core/Common/a/b/Cully/Bin. Each of these gets an evil.txt
    // below, so that following the name would show. "Missing" has no folder at all.
    QTest::newRow("parent") << QByteArray("..");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("sub-folder") << QByteArray("a/b");
    QTest::newRow("missing folder") << QByteArray("Missing");
}

void TestUpdateProcess::badUpdateIniChangesNothing()
{
    QFETCH(QByteArray, content);
    // What each bad name would reach if it were followed.
    m_env.writeFile(QStringLiteral("prefix/Core/Cully/Bin/evil.txt"), "evil");
    m_env.writeFile(QStringLiteral("prefix/Core/Common/Cully/Bin/evil.txt"), "evil");
    m_env.writeFile(QStringLiteral("prefix/Core/Common/a/b/Cully/Bin/evil.txt"), "evil");
    m_env.writeFile(QStringLiteral("prefix/Core/Common/Update.ini"), content);

    const Run run = runUpdater({QStringLiteral("-install")});
    // A name that is not accepted is no failure and ends with 0, unlike a copy that goes wrong,
    // which ends with 1.
    QCOMPARE(run.exitCode, 0);
    QVERIFY(QFileInfo(m_common + QStringLiteral("/Update.ini")).isFile());
    QVERIFY(!QFileInfo::exists(m_bin + QStringLiteral("/evil.txt")));
    // The planted files must also survive in their own places: after a good copy the updater
    // deletes the staging folder, so a followed name would have cost the source as well.
    QVERIFY(QFileInfo(m_prefix + QStringLiteral("/Core/Cully/Bin/evil.txt")).isFile());
    QVERIFY(QFileInfo(m_common + QStringLiteral("/Cully/Bin/evil.txt")).isFile());
    QVERIFY(QFileInfo(m_common + QStringLiteral("/a/b/Cully/Bin/evil.txt")).isFile());
    // With the empty name the staging folder would be Core/Common itself, and deleting it would
    // take the updater along.
    QVERIFY(QFileInfo(m_common + QStringLiteral("/ZelkUpdate")).isFile());
}

// One file out of three cannot be put in place. The run then has to report 1 and keep the whole
// staging folder and Update.ini, so that the update can be applied again, and still restart the
// main program.
void TestUpdateProcess::uncopyableFileKeepsStaging()
{
    stage(QStringLiteral("S"));
    // A file that cannot replace its target (a non-empty folder there), which
    // holds even for root.
    m_env.writeFile(QStringLiteral("prefix/Core/Common/S/Cully/Bin/blocked"), "file");
    // Puts a folder with something in it where the file "blocked" would have to go.
    m_env.writeFile(QStringLiteral("prefix/Core/Bin/blocked/inside.txt"), "x");
    m_env.writeFile(QStringLiteral("prefix/Core/Common/Update.ini"), "S");

    const Run run = runUpdater({QStringLiteral("-install")});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QByteArray());
    QVERIFY(QFileInfo(m_common + QStringLiteral("/S/Cully/Bin/blocked")).isFile());
    // This one could be copied without trouble, yet its staged copy has to stay too: staging is
    // kept or removed as a whole.
    QVERIFY(QFileInfo(m_common + QStringLiteral("/S/Cully/Bin/new.txt")).isFile());
    QVERIFY(QFileInfo(m_common + QStringLiteral("/Update.ini")).isFile());
    QCOMPARE(waitForRecord(), QStringLiteral("-Force"));
    // init() removes just Update.ini. The blocking folder would otherwise stay in the shared
    // Core/Bin for the cases that follow.
    QDir(m_common + QStringLiteral("/S")).removeRecursively();
    QDir(m_bin + QStringLiteral("/blocked")).removeRecursively();
}

void TestUpdateProcess::linksOnTheWayAreRefused_data()
{
    QTest::addColumn<QString>("link");
    // Here L/Cully points to outside, so L/Cully/Bin would resolve to outside/Bin. In the next row
    // L/Cully is a real folder and L/Cully/Bin itself is the link. Both ways lead to the same
    // evil.txt.
    QTest::newRow("Cully is a link out") << "Cully";
    QTest::newRow("Cully/Bin is a link out") << "Cully/Bin";
}

// A staged tree reached through a link: nothing is copied in from outside
// and nothing outside is deleted.
void TestUpdateProcess::linksOnTheWayAreRefused()
{
    QFETCH(QString, link);
    m_env.writeFile(QStringLiteral("outside/Bin/evil.txt"), "evil");
    m_env.writeFile(QStringLiteral("outside/evil.txt"), "evil");
    const QString outside = m_env.path(QStringLiteral("outside"));
    const QString staging = m_common + QStringLiteral("/L");
    // Makes just the parent of the link. The link's own name must still be free, since QFile::link
    // fails on one that exists.
    QDir().mkpath(link == QLatin1String("Cully") ? staging : staging + QStringLiteral("/Cully"));
    QVERIFY(QFile::link(link == QLatin1String("Cully") ? outside : outside + QStringLiteral("/Bin"),
                        staging + QLatin1Char('/') + link));
    m_env.writeFile(QStringLiteral("prefix/Core/Common/Update.ini"), "L");

    const Run run = runUpdater({QStringLiteral("-install")});
    // A link counts as a failed update, so it gives 1 and not the 0 of a bad name in Update.ini.
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(readAllOf(outside + QStringLiteral("/Bin/evil.txt")), QByteArray("evil"));
    QCOMPARE(readAllOf(outside + QStringLiteral("/evil.txt")), QByteArray("evil"));
    QVERIFY(!QFileInfo::exists(m_bin + QStringLiteral("/evil.txt")));
    QVERIFY(QFileInfo(m_common + QStringLiteral("/Update.ini")).isFile());
    QCOMPARE(waitForRecord(), QStringLiteral("-Force"));
    // Takes the link away without following it. Both folders go, because the next row builds the
    // same names in another shape.
    QDir(staging).removeRecursively();
    QDir(outside).removeRecursively();
}

// Of two updaters started at the same moment one goes on and one ends at
// once: the mutex is made and judged in one step.
void TestUpdateProcess::twoUpdatersStartedTogetherOneRuns()
{
    // The updater that stays up may ask the update service. A refused connection keeps the case
    // off the network.
    pointUpdateSiteAtClosedPort();
    // A race between the two starts would not show each time, so the pair is started five times
    // over.
    for (int round = 0; round < 5; ++round) {
        QProcess a;
        QProcess b;
        for (QProcess *p : {&a, &b})
            p->setProcessChannelMode(QProcess::MergedChannels);
        // Started back to back without a wait in between, to bring the two as close together as
        // possible.
        a.start(m_common + QStringLiteral("/ZelkUpdate"), {QStringLiteral("-ShowWizard")});
        b.start(m_common + QStringLiteral("/ZelkUpdate"), {QStringLiteral("-ShowWizard")});
        QVERIFY(a.waitForStarted(ZelkTestHangMs) && b.waitForStarted(ZelkTestHangMs));
        // The one that finds the other ends by itself; the other keeps its
        // window until it is ended here.
        QTRY_VERIFY_WITH_TIMEOUT(a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning, ZelkTestHangMs);
        // If both have ended, a is taken as the ended one and b as the running one. The check on
        // the running one then fails and names the round.
        QProcess &ended = a.state() == QProcess::NotRunning ? a : b;
        QProcess &running = &ended == &a ? b : a;
        QCOMPARE(ended.exitCode(), 0);
        QVERIFY2(running.state() == QProcess::Running, qPrintable(QStringLiteral("round %1: both ended").arg(round)));
        // Looked up from this process, so the name must be visible across processes while the
        // survivor lives.
        QVERIFY(PlatformNamedMutex::exists(ZelkCommonConstants::UpdateMutexName.toStdString()));
        running.kill();
        // The killed updater must be gone before the next round. While it still held the mutex,
        // both new ones would end.
        QVERIFY(running.waitForFinished(ZelkTestHangMs));
    }
}

// Here the mutex is already held by a helper before the updater starts, so the outcome does not
// hang on timing as it does with two updaters.
void TestUpdateProcess::secondInstanceEndsAtOnce()
{
    ZelkTestProcess holder;
    QVERIFY(holder.startHelper({QStringLiteral("mutex"), ZelkCommonConstants::UpdateMutexName, QStringLiteral("60")}));
    // Without arguments the updater runs its silent job, which has to give way with 0 and without
    // output.
    const Run run = runUpdater({});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray());
    // CheckForceInstall and Install never take the mutex.
    QCOMPARE(runUpdater({QStringLiteral("-install")}).exitCode, 0);
}

void TestUpdateProcess::unattendedModesWithNothingToDo()
{
    // Never asked, as it turns out.
    pointUpdateSiteAtClosedPort();
    // A forced update is pending when this value is there, so it is removed to leave ForceInstall
    // without work.
    PlatformRegistry::removeValue(ZelkRegKeys::Root, QStringLiteral("UpdateFile"));

    // No forced update pending: nothing written, and that is no failure.
    const Run force = runUpdater({QStringLiteral("ForceInstall")});
    QCOMPARE(force.exitCode, 0);
    QCOMPARE(force.out, QByteArray());
    // No main program installed: the silent job has nothing to update,
    // writes nothing and ends with 0. (One without a version block counts as
    // 0.0.0.0 and is checked, as the main program's own check does.)
    QVERIFY(QDir().mkpath(m_env.path(QStringLiteral("empty/Core/Bin"))));
    PlatformRegistry::setString(ZelkRegKeys::Root, QStringLiteral("Path"), m_env.path(QStringLiteral("empty")));
    const Run silent = runUpdater({});
    // Put back before the first check. A failing QCOMPARE returns from the function, and later
    // cases would then run against the empty tree.
    PlatformRegistry::setString(ZelkRegKeys::Root, QStringLiteral("Path"), m_prefix);
    QCOMPARE(silent.exitCode, 0);
    QCOMPARE(silent.out, QByteArray());

    // The date follows "ZelkUpdate.log" directly, without a dot or dash, as in
    // ZelkUpdate.log2020-01-01.
    QFile log(m_common + QStringLiteral("/log/ZelkUpdate.log") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // The log has a level and a bracket at the start of an entry, and a blank before the CR LF at
    // its end.
    QVERIFY(text.contains("Debug:[") && text.contains("unattended job ends with 0 \r\n"));
}

// Old logs are removed by name and by the date in that name. The planted files have just been
// written, so a rule that went by file time would keep them all.
void TestUpdateProcess::cleanLogKeepsOtherNames()
{
    const QString today = QStringLiteral("prefix/Core/Common/log/ZelkUpdate.log") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    m_env.writeFile(today, "today\r\n");
    m_env.writeFile(QStringLiteral("prefix/Core/Common/log/other.log"), "x");
    // The same name in lower case is another file on a case-sensitive file system and has to stay,
    // old date or not.
    m_env.writeFile(QStringLiteral("prefix/Core/Common/log/zelkupdate.log2020-01-01"), "x");
    m_env.writeFile(QStringLiteral("prefix/Core/Common/log/ZelkUpdate.log2020-01-01"), "x");
    // Six days back is still recent enough to be kept, while the log of 2020-01-01 is not.
    m_env.writeFile(QStringLiteral("prefix/Core/Common/log/ZelkUpdate.log") + QDate::currentDate().addDays(-6).toString(QStringLiteral("yyyy-MM-dd")), "x");
    QCOMPARE(runUpdater({QStringLiteral("-install")}).exitCode, 0);
    QVERIFY(QFileInfo(m_env.path(today)).isFile());
    QVERIFY(QFileInfo(m_common + QStringLiteral("/log/other.log")).isFile());
    QVERIFY(QFileInfo(m_common + QStringLiteral("/log/zelkupdate.log2020-01-01")).isFile());
    QVERIFY(QFileInfo(m_common + QStringLiteral("/log/ZelkUpdate.log") + QDate::currentDate().addDays(-6).toString(QStringLiteral("yyyy-MM-dd"))).isFile());
    QVERIFY(!QFileInfo::exists(m_common + QStringLiteral("/log/ZelkUpdate.log2020-01-01")));
    QFile log(m_env.path(today));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The removal is noted with its full path in today's log, which already existed when the
    // updater started.
    QVERIFY(log.readAll().contains("remove file : " + QFile::encodeName(m_common) + "/log/ZelkUpdate.log2020-01-01"));
}

void TestUpdateProcess::logOnlyIntoTheUsersOwnFile_data()
{
    QTest::addColumn<QString>("planted");  // what lies at today's name in Common/log
    QTest::addColumn<int>("folderMode");   // of Common/log
    QTest::addColumn<bool>("inUserFolder"); // where the log goes

    // In the first three rows the folder is fine but today's name is taken by something that must
    // not be written to. No log is then made in the user's folder either. The last two rows have a
    // folder open to others, and there the log moves to the user's folder.
    QTest::newRow("another user's file") << "foreign" << 0755 << false;
    QTest::newRow("a FIFO without a reader") << "fifo" << 0755 << false;
    QTest::newRow("a second name of another file") << "hardlink" << 0755 << false;
    QTest::newRow("folder others can write") << "" << 0777 << true;
    // The sticky bit stops others from deleting files but not from creating them, so such a folder
    // is treated like a plain 0777 one.
    QTest::newRow("folder others can write, sticky") << "" << 01777 << true;
}

// The updater's log holds the user's addresses; its name is easy to guess.
void TestUpdateProcess::logOnlyIntoTheUsersOwnFile()
{
    QFETCH(QString, planted);
    QFETCH(int, folderMode);
    QFETCH(bool, inUserFolder);
    // Giving a file to another user takes root, so the row is skipped before it touches the
    // folders.
    if (planted == QLatin1String("foreign") && ::getuid() != 0)
        QSKIP("needs root to make a file of another user");
    const QString name = QStringLiteral("ZelkUpdate.log") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const QString folder = m_common + QStringLiteral("/log");
    const QString userFolder = m_env.dataDir() + QStringLiteral("/Zelk/log");
    // Logs written by earlier cases would upset the checks on what exists, so both places start
    // out empty.
    QDir(folder).removeRecursively();
    QDir(userFolder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    // mkpath is subject to the umask; chmod sets exactly the mode the row asks for, 01777
    // included.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
    const QByteArray target = QFile::encodeName(folder + QLatin1Char('/') + name);
    const QString other = m_env.path(QStringLiteral("other-file"));
    if (planted == QLatin1String("foreign")) {
        m_env.writeFile(folder + QLatin1Char('/') + name, "theirs\n");
        // Open for writing to everyone, so the file mode is no obstacle and the owner has to be
        // the reason for leaving it alone.
        QCOMPARE(::chmod(target.constData(), 0666), 0);
        QCOMPARE(::chown(target.constData(), 12345, 12345), 0);
    } else if (planted == QLatin1String("fifo")) {
        // Opening a FIFO to write blocks while nobody reads it, so an updater that simply opened
        // its log would hang here and come back as -1.
        QCOMPARE(::mkfifo(target.constData(), 0666), 0);
    } else if (planted == QLatin1String("hardlink")) {
        m_env.writeFile(other, "mine\n");
        // Both names are the same file from here on: a line written to today's log would show up
        // in other-file.
        QCOMPARE(::link(QFile::encodeName(other).constData(), target.constData()), 0);
    }

    // Ends (a FIFO would hold it for ever) and writes no line into what
    // lies there.
    QCOMPARE(runUpdater({QStringLiteral("-install")}).exitCode, 0);
    struct stat st {};
    if (planted == QLatin1String("foreign")) {
        QCOMPARE(fileBytes(folder + QLatin1Char('/') + name), QByteArray("theirs\n"));
    } else if (planted == QLatin1String("fifo")) {
        // Still a FIFO, so it was not replaced by a regular file either.
        QVERIFY(::lstat(target.constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    } else if (planted == QLatin1String("hardlink")) {
        QCOMPARE(fileBytes(other), QByteArray("mine\n"));
    }
    const QString userLog = userFolder + QLatin1Char('/') + name;
    // Checked both ways: the log must be in the user's folder in the last two rows and must not be
    // there in the others.
    QCOMPARE(QFileInfo::exists(userLog), inUserFolder);
    if (inUserFolder) {
        // Not even an empty file may be left in the folder that others can write to.
        QVERIFY(!QFileInfo::exists(folder + QLatin1Char('/') + name));
        const QByteArray text = fileBytes(userLog);
        // Says once, first, why it is there.
        QVERIFY2(text.startsWith("Warni:[") && text.count(QFile::encodeName(folder)) == 1, text.constData());
        QVERIFY(::stat(QFile::encodeName(userLog).constData(), &st) == 0);
        // Readable and writable for the owner and nobody else, whatever the umask.
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }
    // Removes the folder with its loose mode, so that later cases do not inherit it.
    QDir(folder).removeRecursively();
}

// Each row gives the message expected on standard error and whether the library's marker file must
// appear. An unloadable file and a group-writable one give the same error text, which differs from
// the text for no library at all.
void TestUpdateProcess::engineHook_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("beside") << "beside" << QByteArray("debug: Bremngine OK!") << true;
    QTest::newRow("registry path") << "registry" << QByteArray("debug: Bremngine OK!") << true;
    QTest::newRow("none") << "none" << QByteArray("Engine not Exist!") << false;
    QTest::newRow("broken") << "broken" << QByteArray("debug: Load BremEngine Error!") << false;
    QTest::newRow("group-writable") << "writable" << QByteArray("debug: Load BremEngine Error!") << false;
}

void TestUpdateProcess::engineHook()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, message);
    QFETCH(bool, loaded);
    // The name holds the row's kind, so a marker left by one row cannot count for another.
    const QString marker = m_env.path(QStringLiteral("brem-%1.marker").arg(kind));
    m_env.setEnv("ZELK_BREM_MARKER", QFile::encodeName(marker));
    const QString beside = m_common + QStringLiteral("/libBremEngine.so");
    const QString engineFolder = m_env.path(QStringLiteral("engine"));
    const QString engineKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Velmarch\\Brem\\1.0\\Engine\\ZelkUpdate");
    // Both places a library can come from are cleared first, so each row has just the one it
    // plants; "none" matches no branch below and has neither.
    QFile::remove(beside);
    PlatformRegistry::removeKey(engineKey);
    QDir().mkpath(engineFolder);
    const QString stub = qEnvironmentVariable("ZELK_BREM_STUB");
    if (kind == QLatin1String("beside") || kind == QLatin1String("writable")) {
        QVERIFY(QFile::copy(stub, beside));
        ::chmod(QFile::encodeName(beside).constData(), kind == QLatin1String("writable") ? 0775 : 0755);
    } else if (kind == QLatin1String("broken")) {
        m_env.writeFile(QStringLiteral("prefix/Core/Common/libBremEngine.so"), "not a library");
    } else if (kind == QLatin1String("registry")) {
        QFile::remove(engineFolder + QStringLiteral("/libBremEngine1.so"));
        // In the folder named by the registry the file is libBremEngine1.so, with a 1 that the one
        // beside the updater does not have.
        QVERIFY(QFile::copy(stub, engineFolder + QStringLiteral("/libBremEngine1.so")));
        PlatformRegistry::setString(engineKey, QStringLiteral("Path"), engineFolder);
    }
    const Run run = runUpdater({QStringLiteral("-install")});
    // Removed before the checks, which return on failure, so that no library is left for a later
    // run to load.
    QFile::remove(beside);
    PlatformRegistry::removeKey(engineKey);
    // The same in every row: a missing or refused library does not make the install fail.
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.contains(message), run.err.constData());
    QCOMPARE(QFileInfo::exists(marker), loaded);
    QCOMPARE(run.out, QByteArray());
}

// Supplies main(). The moc file included after it is needed because the Q_OBJECT class is declared
// in a .cpp file.
ZELK_TEST_MAIN(TestUpdateProcess)
#include "tst_updateprocess.moc"
