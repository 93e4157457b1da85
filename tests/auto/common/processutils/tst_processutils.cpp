/*
 * Checks finding and ending processes by name, and starting a child with an extra folder in its
 * search paths, mostly against real processes. One table test feeds hand-made process records to
 * the name matcher. The other tests on names start helpers under names built from this process's
 * id, call the functions and look at who is left. For the child starts, descriptor 1 points to a
 * file while the child is launched; the test then polls that file for a DONE entry before it
 * trusts the rest of the content.
 */
#include "Platform/PlatformProcess.h"
#include "Platform/PlatformRegistry.h"
#include "Base/ZelkConstants.h"
#include "Common/system/ZelkProcessUtils.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A process name no other test uses: the sleepers of parallel test runs
// must never answer to ours.
QString uniqueName(const char *tag)
{
    // Process id 1234 and tag "s" give "zk1234s". Short tags keep the name within the 15
    // characters the kernel holds in comm; the tests that need a longer name choose a longer tag
    // or add to it.
    return QStringLiteral("zk%1%2").arg(::getpid()).arg(QLatin1String(tag));
}

// Sends this process's standard output to a file while it lives, so that the
// output of a detached child can be read back.
class StdoutToFile
{
public:
    explicit StdoutToFile(const QString &path)
    {
        // Text still waiting in the stdio buffer would otherwise be written after the switch and
        // land in the file.
        fflush(stdout);
        // A second descriptor keeps the real output open, so that the destructor can put it back.
        m_saved = ::dup(1);
        // The child inherits descriptor 1 when it starts, so it goes on writing to this file after
        // the object is gone.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::close(fd);
    }
    ~StdoutToFile()
    {
        // Flushed while descriptor 1 still leads to the file; later the text would go to the
        // restored output.
        fflush(stdout);
        ::dup2(m_saved, 1);
        ::close(m_saved);
    }

private:
    int m_saved = -1;
};

// Running, not a zombie waiting to be reaped.
bool isLive(qint64 pid)
{
    // The line reads like "42 (name) S 1 ...", where the letter after the name is the state.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // No such entry means that the process has ended and was reaped.
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The name may itself hold blanks and brackets, so the last closing bracket marks its end. In
    // "42 (a) b) S 1" that is index 8, and the state stands two further on, at index 10.
    const int close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line.at(close + 2) != 'Z' && line.at(close + 2) != 'X';
}

// Reads NAME=value lines into a map. A file that cannot be opened yet gives an empty map, so
// callers can poll with it while the child is still starting.
QMap<QString, QString> readEnvLines(const QString &path)
{
    QMap<QString, QString> out;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : f.readAll().split('\n')) {
            const int eq = line.indexOf('=');
            // The first equals sign splits the line, so "A=b=c" gives "b=c" for A. Lines without a
            // sign, or with nothing before it, are dropped.
            if (eq > 0)
                out.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
    }
    return out;
}

} // namespace

// QtTest runs the private slots as tests; a slot ending in _data fills the table of rows for the
// slot of the same name.
class TestProcessUtils : public QObject
{
    Q_OBJECT

private slots:
    void nameRule_data();
    void nameRule();
    void killsEveryOtherInstanceButNotTheCaller();
    void unknownNameEndsNothing();
    void decoysOfTheNameSurvive();
    void processIgnoringTermIsKilled();
    void programReplacedOnDiskIsFound();
    void otherUsersProcessesAreNeverTouched();
    void childGetsCommonFolderInSearchPaths_data();
    void childGetsCommonFolderInSearchPaths();
    void childRunsInItsOwnFolder();
};

// When the executable's name is known, it alone decides, and comm is the fallback for a process
// whose executable cannot be read. The wanted name may be a path and may carry an .exe suffix.
void TestProcessUtils::nameRule_data()
{
    QTest::addColumn<QString>("comm");
    QTest::addColumn<QString>("exeName");
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<bool>("matches");

    QTest::newRow("windows name") << "Zelk" << "Zelk" << "Zelk.exe" << true;
    // Letter case is ignored in the suffix only; the rows below show that the name itself must
    // agree exactly.
    QTest::newRow("suffix in capitals") << "Zelk" << "Zelk" << "Zelk.EXE" << true;
    QTest::newRow("bare name") << "Zelk" << "Zelk" << "Zelk" << true;
    QTest::newRow("other letter case") << "Zelk" << "Zelk" << "ZELK.EXE" << false;
    QTest::newRow("lower case") << "Tv" << "Tv" << "tv" << false;
    QTest::newRow("program in lower case") << "tv" << "tv" << "Tv.exe" << false;
    // The last part of a path counts, with either kind of separator.
    QTest::newRow("windows path") << "Zelk" << "Zelk" << "C:\\Program Files\\Zelk\\Zelk.exe" << true;
    QTest::newRow("unix path") << "Zelk" << "Zelk" << "/opt/zelk/Core/Bin/Zelk" << true;
    QTest::newRow("executable with the suffix") << "Tv.exe" << "Tv.exe" << "Tv.exe" << true;
    QTest::newRow("prefix of a longer name") << "ZelkUpdate" << "ZelkUpdate" << "Zelk.exe" << false;
    QTest::newRow("longer than the name") << "Zelk" << "Zelk" << "ZelkUpdate.exe" << false;
    QTest::newRow("part of the name") << "ZelkUpdate" << "ZelkUpdate" << "Update" << false;
    // The kernel names a script's process after the script, but the executable is the interpreter,
    // so ending "Tv" must not end this shell.
    QTest::newRow("script run by its interpreter") << "Tv" << "bash" << "Tv.exe" << false;
    QTest::newRow("renamed, by comm") << "zksleeper" << "zelk_test_helper" << "zksleeper" << false;
    QTest::newRow("renamed, by executable") << "zksleeper" << "zelk_test_helper" << "zelk_test_helper" << true;
    // The kernel cuts the 17 letters of "ZelkFileTransHost" to the 15 of "ZelkFileTransHo". That
    // cut form is not a name to match while the full one can be read.
    QTest::newRow("cut comm is no name") << "ZelkFileTransHo" << "ZelkFileTransHost" << "ZelkFileTransHo" << false;
    QTest::newRow("long name via executable") << "ZelkFileTransHo" << "ZelkFileTransHost" << "ZelkFileTransHost.exe" << true;
    // These 15 letters fill comm completely, as a cut name would, yet the known executable
    // "helper" still settles it.
    QTest::newRow("set comm of full length") << "abcdefghijklmno" << "helper" << "abcdefghijklmno" << false;
    QTest::newRow("no executable readable") << "Zelk" << "" << "Zelk.exe" << true;
    QTest::newRow("no executable, other case") << "zelk" << "" << "Zelk.exe" << false;
    // With comm alone to go by, the wanted name has to be cut to 15 characters before it can
    // agree.
    QTest::newRow("no executable, cut name") << "ZelkFileTransHo" << "" << "ZelkFileTransHost.exe" << true;
    // The wanted name has 13 letters and so is not cut; a comm of 15 that merely begins with it is
    // another program.
    QTest::newRow("no executable, longer comm") << "ZelkFileTransHo" << "" << "ZelkFileTrans.exe" << false;
    // An empty name, or one that is empty once the suffix is gone, must match nothing rather than
    // everything.
    QTest::newRow("empty wanted") << "Zelk" << "Zelk" << "" << false;
    QTest::newRow("only the suffix") << "Zelk" << "Zelk" << ".exe" << false;
}

void TestProcessUtils::nameRule()
{
    QFETCH(QString, comm);
    QFETCH(QString, exeName);
    QFETCH(QString, wanted);
    QFETCH(bool, matches);
    PlatformProcess::ProcessInfo p;
    // The record is filled in by hand, so no such process has to exist; the id is the same for all
    // rows.
    p.pid = 4242;
    p.comm = comm;
    p.exeName = exeName;
    QCOMPARE(PlatformProcess::matchesName(p, wanted), matches);
}

// Two helpers share a name and a third has one letter more, for example zk1234s twice and
// zk1234sx. Ending the short name must take the first two and spare the third.
void TestProcessUtils::killsEveryOtherInstanceButNotTheCaller()
{
    const QString name = uniqueName("s");
    const QString longer = name + QStringLiteral("x");
    ZelkTestProcess a, b, other;
    QVERIFY(a.startHelper({QStringLiteral("sleep"), QStringLiteral("60"), name}));
    QVERIFY(b.startHelper({QStringLiteral("sleep"), QStringLiteral("60"), name}));
    QVERIFY(other.startHelper({QStringLiteral("sleep"), QStringLiteral("60"), longer}));

    QVERIFY(isOtherProcessRunning(name));
    const std::wstring wide = QString(name + QStringLiteral(".exe")).toStdWString();
    QVERIFY(isOtherProcessRunningW(wide.c_str()));
    // Of several matches the lowest id is expected. Process ids can wrap around, so the helper
    // started first need not have it.
    QCOMPARE(processIdByName(name + QStringLiteral(".EXE")), std::min(a.pid(), b.pid()));

    QVERIFY(killProcessesByName(name + QStringLiteral(".exe")));
    // Waiting also reaps the helpers, so that the lookups below do not meet them as zombies.
    QVERIFY(a.waitForFinished(ZelkTestHangMs));
    QVERIFY(b.waitForFinished(ZelkTestHangMs));
    QCOMPARE(a.process().exitStatus(), QProcess::CrashExit); // ended by a signal
    QCOMPARE(other.process().state(), QProcess::Running);
    QVERIFY(!isOtherProcessRunning(name));
    // Zero is the answer for "no such process".
    QCOMPARE(processIdByName(name), qint64(0));
    // The lookup by its full name confirms that the third helper survived, beyond what QProcess
    // last noticed about it.
    QVERIFY(isOtherProcessRunning(longer));
}

// Ending a name reports false when nothing matched, and a null name counts as matching nothing.
void TestProcessUtils::unknownNameEndsNothing()
{
    QVERIFY(!killProcessesByName(uniqueName("none") + QStringLiteral(".exe")));
    QVERIFY(!killProcessesByName(QString()));
    QVERIFY(!isOtherProcessRunning(uniqueName("none")));
    QCOMPARE(processIdByName(uniqueName("none")), qint64(0));
}

// What only looks like the program must survive its end by name: a
// program of the name in other letter case, a script of that name (its
// process runs the shell, under the script's name), and a program whose
// longer name the kernel cuts to the wanted one.
void TestProcessUtils::decoysOfTheNameSurvive()
{
    // The tag has both a capital and a small letter, so the lower and upper case forms below are
    // names different from this one.
    const QString name = uniqueName("Tv");
    // Padded and then cut to exactly 15 characters: with process id 1234 it is "zk1234cut" and six
    // x. The helper started as this plus "Longer" then shows just this text in comm.
    const QString cut = (uniqueName("cut") + QStringLiteral("xxxxxxxxxxxxxxx")).left(15);
    ZelkTestEnvironment env;
    ZelkTestProcess target, lower, upper, longer;
    QVERIFY(target.startHelper({QStringLiteral("sleep"), QStringLiteral("60"), name}));
    QVERIFY(lower.startHelper({QStringLiteral("sleep"), QStringLiteral("60"), name.toLower()}));
    QVERIFY(upper.startHelper({QStringLiteral("sleep"), QStringLiteral("60"), name.toUpper()}));
    QVERIFY(longer.startHelper({QStringLiteral("sleep"), QStringLiteral("60"), cut + QStringLiteral("Longer")}));
    // The script prints "ready" itself, which is the word its start is given below, and then
    // sleeps on as a live shell.
    const QString scriptPath = env.writeFile(QStringLiteral("scripts/") + name, "#!/bin/sh\necho ready\nsleep 60\n");
    QVERIFY(QFile::setPermissions(scriptPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ZelkTestProcess script;
    QVERIFY(script.start(scriptPath, {}, QStringLiteral("ready")));
    // The kernel knows the script's process by the script's name.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(script.pid()));
    QVERIFY(comm.open(QIODevice::ReadOnly));
    // Without this the script would be no decoy. The kernel ends comm with a newline, hence the
    // trimming.
    QCOMPARE(QString::fromUtf8(comm.readAll().trimmed()), name);

    QCOMPARE(processIdByName(name + QStringLiteral(".exe")), target.pid());
    QVERIFY(killProcessesByName(name + QStringLiteral(".exe")));
    QVERIFY(target.waitForFinished(ZelkTestHangMs));
    // The cut name has to be refused outright: the false result shows that no process was taken
    // for it, with or without the suffix.
    QVERIFY(!killProcessesByName(cut));
    QVERIFY(!killProcessesByName(cut + QStringLiteral(".exe")));
    QVERIFY(!isOtherProcessRunning(cut));
    // Ended ones are zombies by now: the kill waits for their end.
    QStringList ended;
    // Labels go with the processes so that the comparison at the end lists the ones that were
    // wrongly ended.
    const QList<QPair<QString, ZelkTestProcess *>> decoys{
        {QStringLiteral("lower case"), &lower},
        {QStringLiteral("upper case"), &upper},
        {QStringLiteral("longer name"), &longer},
        {QStringLiteral("script"), &script}};
    for (const auto &decoy : decoys) {
        // An ended child that nobody has reaped keeps its /proc entry, so the entry's existence
        // would prove nothing; its state does.
        if (!isLive(decoy.second->pid()))
            ended << decoy.first;
    }
    QCOMPARE(ended, QStringList());
}

// A process that ignores SIGTERM must still go, which takes a signal that cannot be ignored.
void TestProcessUtils::processIgnoringTermIsKilled()
{
    const QString name = uniqueName("t");
    ZelkTestEnvironment env;
    // The helper is copied so that its executable carries the wanted name; the name is matched
    // against the executable, not against an argument.
    const QString copy = env.path(QStringLiteral("bin/") + name);
    QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
    QVERIFY(QFile::copy(ZelkTestEnvironment::helperProgram(), copy));
    QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ZelkTestProcess stubborn;
    // SIG_IGN survives exec, so the helper ignores SIGTERM.
    const QString script = QStringLiteral("trap '' TERM; exec \"$0\" sleep 60");
    // With -c, the argument after the script becomes $0, here the path of the copy. The exec keeps
    // the process id, so the process started as a shell ends up as the helper.
    QVERIFY(stubborn.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, copy}, QStringLiteral("ready")));
    QVERIFY(killProcessesByName(name));
    QVERIFY(stubborn.waitForFinished(ZelkTestHangMs));
    // An end by signal, and it cannot have been SIGTERM, as that one is ignored.
    QCOMPARE(stubborn.process().exitStatus(), QProcess::CrashExit);
}

void TestProcessUtils::programReplacedOnDiskIsFound()
{
    // Longer than comm holds, so only the executable link carries the whole
    // name, and that link ends in " (deleted)" once an update replaced the file.
    const QString name = uniqueName("replacedprogram");
    // The tag alone has 15 letters, so with "zk" and the process id the name has at least 18.
    QVERIFY(name.size() > 15);
    ZelkTestEnvironment env;
    const QString copy = env.path(QStringLiteral("bin/") + name);
    QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
    QVERIFY(QFile::copy(ZelkTestEnvironment::helperProgram(), copy));
    QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ZelkTestProcess old;
    QVERIFY(old.start(copy, {QStringLiteral("sleep"), QStringLiteral("60")}, QStringLiteral("ready")));
    // A running program outlives the removal of its file; just the link to it changes.
    QVERIFY(QFile::remove(copy));

    QCOMPARE(processIdByName(name + QStringLiteral(".exe")), old.pid());
    // The first 15 characters are what comm holds, and they must not be enough while the link
    // gives the whole name.
    QVERIFY(!isOtherProcessRunning(name.left(15)));
    QVERIFY(killProcessesByName(name + QStringLiteral(".exe")));
    QVERIFY(old.waitForFinished(ZelkTestHangMs));
}

void TestProcessUtils::otherUsersProcessesAreNeverTouched()
{
    // Root may signal any process. If the foreign helper survives, it is because the functions
    // looked at its user, not because the kernel refused the signal.
    if (::getuid() != 0)
        QSKIP("needs root to start a process of another user");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        QSKIP("setpriv is not installed");
    const QString name = uniqueName("u");
    // A copy of the helper under the name, where the other user may run it.
    QTemporaryDir shared;
    QVERIFY(shared.isValid());
    const QString copy = shared.filePath(name);
    QVERIFY(QFile::copy(ZelkTestEnvironment::helperProgram(), copy));
    const auto all = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                     | QFile::ExeOther;
    // QTemporaryDir makes its folder for the owner alone; without this the other user could not
    // reach the copy inside.
    QVERIFY(QFile::setPermissions(shared.path(), all | QFile::WriteOwner));
    QVERIFY(QFile::setPermissions(copy, all));
    ZelkTestProcess foreign;
    // setpriv changes the ids and then replaces itself with the copy, so the process carries the
    // copy's name. Where that is not possible the test is skipped, not failed.
    if (!foreign.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                 QStringLiteral("--clear-groups"), copy, QStringLiteral("sleep"), QStringLiteral("60")},
                       QStringLiteral("ready")))
        QSKIP("the helper cannot run as another user here");

    QVERIFY(!isOtherProcessRunning(name));
    QCOMPARE(processIdByName(name), qint64(0));
    QVERIFY(!killProcessesByName(name));
    QCOMPARE(foreign.process().state(), QProcess::Running);
}

// The sign @ stands for the root of the test environment, which is not known until the test runs
// and is filled in there.
void TestProcessUtils::childGetsCommonFolderInSearchPaths_data()
{
    QTest::addColumn<QVariant>("installPath");   // invalid: no value stored
    QTest::addColumn<QString>("expectedInstall"); // relative to the working folder
    QTest::addColumn<QByteArray>("parentLibraryPath");

    // Without a stored path, and likewise with an empty one, the working folder takes its place:
    // /w as working folder gives /w/Common.
    QTest::newRow("no install path") << QVariant() << QString() << QByteArray();
    QTest::newRow("empty install path") << QVariant(QString()) << QString() << QByteArray("/usr/lib/x");
    QTest::newRow("relative") << QVariant(QStringLiteral("rel/inst")) << QStringLiteral("rel/inst") << QByteArray();
    QTest::newRow("absolute") << QVariant(QStringLiteral("@/inst")) << QStringLiteral("@/inst")
                              << QByteArray("/usr/lib/x");
    QTest::newRow("backslashes") << QVariant(QStringLiteral("@\\inst\\\\x\\")) << QStringLiteral("@/inst/x")
                                 << QByteArray();
}

void TestProcessUtils::childGetsCommonFolderInSearchPaths()
{
    QFETCH(QVariant, installPath);
    QFETCH(QString, expectedInstall);
    QFETCH(QByteArray, parentLibraryPath);

    ZelkTestEnvironment env;
    const QString root = env.root();
    // A failed check in an earlier row returns before the removal at the end of the test, and the
    // row without a value needs it gone.
    PlatformRegistry::removeValue(ZelkRegPaths::Root, ZelkCommonConstants::InstallPath);
    if (installPath.isValid()) {
        QString value = installPath.toString();
        value.replace(QLatin1Char('@'), root);
        // The root comes with forward slashes; a row with backslashes gets them throughout, so
        // that the stored path has one style.
        if (value.contains(QLatin1Char('\\')))
            value.replace(QLatin1Char('/'), QLatin1Char('\\'));
        QVERIFY(PlatformRegistry::setString(ZelkRegPaths::Root, ZelkCommonConstants::InstallPath, value));
    }
    if (parentLibraryPath.isEmpty())
        env.setEnv("LD_LIBRARY_PATH", QByteArray());
    else
        env.setEnv("LD_LIBRARY_PATH", parentLibraryPath);
    const QByteArray parentPath = qgetenv("PATH");

    expectedInstall.replace(QLatin1Char('@'), root);
    // An absolute path stays as it is, a relative one is resolved against the working folder, and
    // an empty one gives that folder itself. From /w, "rel/inst" becomes /w/rel/inst/Common.
    const QString common = QDir::cleanPath(QDir::current().absoluteFilePath(expectedInstall) + QStringLiteral("/Common"));

    const QString out = env.path("child-env.txt");
    {
        // The inner block ends the redirection right after the start, so the test's own reports go
        // to the real output again.
        StdoutToFile redirect(out);
        startProcessWithCommonPath(ZelkTestEnvironment::helperProgram(),
                                   {QStringLiteral("env"), QStringLiteral("PATH"), QStringLiteral("LD_LIBRARY_PATH"),
                                    QStringLiteral("DONE")},
                                   true);
    }
    // The start does not wait for the child, so the file is read again and again until the last
    // name asked for has appeared.
    QTRY_VERIFY_WITH_TIMEOUT(readEnvLines(out).contains(QStringLiteral("DONE")), ZelkTestHangMs);
    const auto seen = readEnvLines(out);
    QCOMPARE(seen.value(QStringLiteral("PATH")), QString::fromLocal8Bit(parentPath) + QLatin1Char(':') + common);
    // With no value in the parent the folder must stand alone. A leading colon would add an empty
    // entry, which the loader takes as the current folder.
    const QString expectedLib = parentLibraryPath.isEmpty()
                                    ? common
                                    : QString::fromLocal8Bit(parentLibraryPath) + QLatin1Char(':') + common;
    QCOMPARE(seen.value(QStringLiteral("LD_LIBRARY_PATH")), expectedLib);
    PlatformRegistry::removeValue(ZelkRegPaths::Root, ZelkCommonConstants::InstallPath);
}

void TestProcessUtils::childRunsInItsOwnFolder()
{
    ZelkTestEnvironment env;
    // The blank in the folder's name checks that the path reaches the child in one piece. DONE is
    // printed after CWD, so once it is there the folder line is complete.
    const QString script = env.writeFile(QStringLiteral("bin dir/where.sh"),
                                         "#!/bin/sh\necho \"CWD=$(pwd -P)\"\necho DONE=1\n");
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString out = env.path("child-cwd.txt");
    {
        StdoutToFile redirect(out);
        startProcessWithCommonPath(script, {}, false);
    }
    QTRY_VERIFY_WITH_TIMEOUT(readEnvLines(out).contains(QStringLiteral("DONE")), ZelkTestHangMs);
    // pwd -P prints the folder with links resolved, so the expected path must be the canonical one
    // as well.
    QCOMPARE(readEnvLines(out).value(QStringLiteral("CWD")), QFileInfo(script).canonicalPath());
}

ZELK_TEST_MAIN(TestProcessUtils)

#include "tst_processutils.moc"
