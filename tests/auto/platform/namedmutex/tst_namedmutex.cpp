#include "Platform/core/PlatformFileClaim.h"
#include "Platform/core/PlatformNamedMutex.h"
#include "Platform/core/PlatformRuntimeDir.h"
#include "ZelkLockSeam.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>


class TestNamedMutex : public QObject
{
    Q_OBJECT
private slots:
    void heldByHelperVanishesWhenKilled();
    void twoHoldersShareTheName();
    void existsNeverCreates();
    void namesStayInsideRuntimeFolder_data();
    void namesStayInsideRuntimeFolder();
    void hashedNamesAreSeparate();
    void runtimeFolderOpenToOthersIsClosed();
    void runtimeFolderWithoutSession_data();
    void runtimeFolderWithoutSession();
    void twoCreatorsAreNeverBothFirst();
    void aProbeNeverPassesForAHolder();
    void holdersAreReadExactlyWhileOtherLocksComeAndGo();
    void nameIsTakenAgainWhenTheFolderIsMadeAgain_data();
    void nameIsTakenAgainWhenTheFolderIsMadeAgain();
    void othersHoldComesFromTheLock();
    void holderOutOfThreadsKeepsItsName();
    void holdersAreFoundWithoutProc();
    void unusableFolderIsExplained_data();
    void unusableFolderIsExplained();
    void endedHoldersLeaveNoIdsBehind_data();
    void endedHoldersLeaveNoIdsBehind();
    void holderIdSweptBeforeItsLockIsMadeAgain();
    void locksWhereExclusiveNeedsWriting_data();
    void locksWhereExclusiveNeedsWriting();
};

namespace {

// "first F clash C failed E" of the helper's mutexrounds, or "held H".
QList<long> numbersOf(const QByteArray &output)
{
    QList<long> out;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("\\d+")).globalMatch(QString::fromUtf8(output));
    while (it.hasNext())
        out << it.next().captured().toLong();
    return out;
}

// The ids of the processes with an id file beside the lock of name, one
// per file.
std::multiset<long> idFilesOf(const std::string &name)
{
    const QFileInfo lock(QString::fromStdString(PlatformNamedMutex::lockPath(name)));
    std::multiset<long> pids;
    const QString prefix = lock.fileName() + QStringLiteral(".holder-");
    for (const QString &file : QDir(lock.path()).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden))
        pids.insert(file.mid(prefix.size()).section(QLatin1Char('-'), 0, 0).toLong());
    return pids;
}

// Locks as if a sweep that shares no gate with the holder (one in a folder
// made again meanwhile) removed a holder's id file the first time between
// the file's making and its lock.
std::atomic<int> sweptUnlocked{0};

int lockAfterASweep(int fd, int operation)
{
    char link[64];
    char target[4096] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n > 0 && std::strstr(target, ".holder-") && !std::strstr(target, " (deleted)") && sweptUnlocked++ == 0)
        ::unlink(target);
    return ::flock(fd, operation);
}

} // namespace

// Two processes create and release the same name in a loop. Whoever finds
// it free is its first holder, and while that one holds it no other can
// be: the exclusive test and the shared hold that follows it are one step
// for every other creator.
void TestNamedMutex::twoCreatorsAreNeverBothFirst()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = QStringLiteral("ZelkUpdate-race");
    const QString marker = dir.filePath(QStringLiteral("first-holder"));
    const QString rounds = QStringLiteral("20000");
    ZelkTestProcess a;
    ZelkTestProcess b;
    QVERIFY(a.startHelper({"mutexrounds", name, rounds, marker}, QString()));
    QVERIFY(b.startHelper({"mutexrounds", name, rounds, marker}, QString()));
    QVERIFY(a.waitForFinished(120000));
    QVERIFY(b.waitForFinished(120000));
    const QList<long> fromA = numbersOf(a.output());
    const QList<long> fromB = numbersOf(b.output());
    QCOMPARE(fromA.size(), 3);
    QCOMPARE(fromB.size(), 3);
    QVERIFY2(fromA.at(1) == 0 && fromB.at(1) == 0, a.output() + b.output());
    QCOMPARE(fromA.at(2) + fromB.at(2), 0L);
    QVERIFY(fromA.at(0) + fromB.at(0) > 0);
}

// A process that only asks whether the name is held never makes a creator
// think that someone holds it.
void TestNamedMutex::aProbeNeverPassesForAHolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = QStringLiteral("Zelk-probed");
    ZelkTestProcess probe;
    ZelkTestProcess creator;
    QVERIFY(probe.startHelper({"existsrounds", name, "400000"}, QString()));
    QVERIFY(creator.startHelper({"mutexrounds", name, "20000", dir.filePath(QStringLiteral("first-holder"))}, QString()));
    QVERIFY(creator.waitForFinished(120000));
    QVERIFY(probe.waitForFinished(120000));
    const QList<long> counts = numbersOf(creator.output());
    QCOMPARE(counts.size(), 3);
    QVERIFY2(counts.at(0) == 20000, creator.output() + probe.output());
}

// The holders of a name are listed exactly, one per holder, while locks of
// other files are taken and given back all the time (as other programs of
// the system do) and the kernel's whole lock listing is longer than a page.
void TestNamedMutex::holdersAreReadExactlyWhileOtherLocksComeAndGo()
{
    ZelkTestEnvironment env;
    const std::string name = "Zelk-read-holders";
    ZelkTestProcess helper;
    // Holds it for longer than the test can take; ended at the test's end.
    QVERIFY(helper.startHelper({"mutex", QString::fromStdString(name), "3600"}));
    PlatformNamedMutex mine;
    QVERIFY(mine.create(name));
    std::vector<long> expected = {long(::getpid()), long(helper.process().processId())};
    std::sort(expected.begin(), expected.end());

    auto lockFile = [&env](const QString &file) {
        return ::open(QFile::encodeName(env.path(file)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    };
    std::vector<int> held;
    for (int i = 0; i < 600; ++i) {
        held.push_back(lockFile(QStringLiteral("held-%1").arg(i)));
        QVERIFY(held.back() >= 0 && ::flock(held.back(), LOCK_SH) == 0);
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> churn;
    for (int t = 0; t < 3; ++t) {
        std::vector<int> fds;
        for (int i = 0; i < 32; ++i)
            fds.push_back(lockFile(QStringLiteral("churn-%1-%2").arg(t).arg(i)));
        churn.emplace_back([fds, &stop] {
            while (!stop.load()) {
                for (int fd : fds)
                    ::flock(fd, LOCK_SH);
                for (int fd : fds)
                    ::flock(fd, LOCK_UN);
            }
            for (int fd : fds)
                ::close(fd);
        });
    }
    int wrong = 0;
    QByteArray first;
    for (int round = 0; round < 200; ++round) {
        std::vector<long> pids = PlatformNamedMutex::holderPids(name);
        std::sort(pids.begin(), pids.end());
        if (pids != expected && ++wrong == 1)
            for (long pid : pids)
                first += QByteArray::number(qint64(pid)) + ' ';
    }
    stop = true;
    for (std::thread &t : churn)
        t.join();
    for (int fd : held)
        ::close(fd);
    helper.kill();
    QVERIFY2(wrong == 0, qPrintable(QStringLiteral("%1 of 200 readings wrong, first: %2").arg(wrong).arg(QString::fromLatin1(first))));
}

void TestNamedMutex::nameIsTakenAgainWhenTheFolderIsMadeAgain_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("boundMs"); // at once, or at the watcher's next look
    QTest::newRow("folder made again") << "folder" << 2500;
    QTest::newRow("parent blocked for a while, then made again") << "parent" << 2500;
    QTest::newRow("lock file removed alone") << "lock" << ZelkTestHangMs;
}

// A process without an event loop (the helper, as the download library's
// hosts) holds a name; the runtime folder is removed and made again, or the
// lock file alone is removed: the name is held again in the folder there is
// now, promptly, with the holder's id beside it.
void TestNamedMutex::nameIsTakenAgainWhenTheFolderIsMadeAgain()
{
    QFETCH(QString, change);
    QFETCH(int, boundMs);
    ZelkTestEnvironment env;
    const QString session = env.path(QStringLiteral("session"));
    const QString folder = session + QStringLiteral("/zelk");
    env.setEnv("ZELK_RUNTIME_DIR", QFile::encodeName(folder));
    const std::string name = "Zelk-held-again";
    ZelkTestProcess helper;
    QVERIFY(helper.startHelper({"mutex", QString::fromStdString(name), "3600"}));
    const std::vector<long> holder{long(helper.process().processId())};
    QCOMPARE(PlatformNamedMutex::holderPids(name), holder);
    const QString lock = QString::fromStdString(PlatformNamedMutex::lockPath(name));

    if (change == QLatin1String("lock")) {
        QVERIFY(QFile::remove(lock));
    } else if (change == QLatin1String("folder")) {
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QDir().mkpath(folder));
    } else {
        // A file where the parent belongs, in place of the folder in one
        // step (the holder's watch may look at any moment): the folder
        // cannot be made until the parent is there again.
        const QString gone = env.writeFile(QStringLiteral("session.gone"), "x");
        QVERIFY(!gone.isEmpty());
        QCOMPARE(::renameat2(AT_FDCWD, QFile::encodeName(gone).constData(), AT_FDCWD,
                             QFile::encodeName(session).constData(), RENAME_EXCHANGE),
                 0);
        QVERIFY(QDir(gone).removeRecursively());
        QVERIFY(QFileInfo(session).isFile());
        QTest::qWait(300);
        QVERIFY(!PlatformNamedMutex::exists(name));
        QVERIFY(QFile::remove(session));
        QVERIFY(QDir().mkpath(session));
    }
    // At once: far below the watcher's look every few seconds.
    QTRY_VERIFY_WITH_TIMEOUT(PlatformNamedMutex::exists(name), boundMs);
    QTRY_COMPARE_WITH_TIMEOUT(PlatformNamedMutex::holderPids(name), holder, boundMs);
    PlatformNamedMutex second;
    QVERIFY(second.create(name));
    QVERIFY(second.alreadyExisted());
    QVERIFY(second.othersHold());
    helper.kill();
}

// Whether others hold a name comes from the lock itself, and asking keeps
// the asker's own hold.
void TestNamedMutex::othersHoldComesFromTheLock()
{
    const std::string name = "Zelk-others";
    PlatformNamedMutex mine;
    QVERIFY(mine.create(name));
    QVERIFY(!mine.othersHold());
    ZelkTestProcess helper;
    QVERIFY(helper.startHelper({"mutex", QString::fromStdString(name), "3600"}));
    QVERIFY(mine.othersHold());
    QVERIFY(mine.othersHold());
    helper.kill();
    // Asking kept this process's own hold.
    QVERIFY(PlatformNamedMutex::exists(name));
    PlatformNamedMutex later;
    QVERIFY(later.create(name));
    QVERIFY(later.alreadyExisted());
    QVERIFY(mine.othersHold());
    later.release();
    QVERIFY(!mine.othersHold());
}

// A process that may start no thread besides its own (a user at the limit
// of processes) takes a name all the same: only the watch of the folder is
// missing, and the process neither aborts nor loses the hold.
void TestNamedMutex::holderOutOfThreadsKeepsItsName()
{
    if (::geteuid() != 0)
        QSKIP("needs root to run the holder as a user of its own");
    const QString uid = QString::number(40000 + ::getpid() % 10000);
    QTemporaryDir world;
    QVERIFY(world.isValid());
    QCOMPARE(QProcess::execute(QStringLiteral("chown"), {uid + QLatin1Char(':') + uid, world.path()}), 0);
    const QString folder = world.filePath(QStringLiteral("runtime"));
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELK_RUNTIME_DIR"), folder);
    // The leak check's own thread at the end would find no room either.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    holder.setProcessEnvironment(env);
    holder.setProcessChannelMode(QProcess::MergedChannels);
    holder.start(QStringLiteral("setpriv"),
                 {QStringLiteral("--reuid=") + uid, QStringLiteral("--regid=") + uid, QStringLiteral("--clear-groups"),
                  QStringLiteral("prlimit"), QStringLiteral("--nproc=1"), QStringLiteral("--"),
                  ZelkTestEnvironment::helperProgram(), QStringLiteral("mutex"), QStringLiteral("Zelk-no-threads"),
                  QStringLiteral("3")});
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += holder.readAll()).contains("ready") || holder.state() == QProcess::NotRunning,
                             ZelkTestHangMs);
    QVERIFY2(out.contains("ready"), out.constData());
    const QStringList ids = QDir(folder).entryList({QStringLiteral("*.holder-*")}, QDir::Files);
    QCOMPARE(ids.size(), 1);
    QVERIFY(ids.first().contains(QStringLiteral(".holder-") + QString::number(holder.processId())));
    QVERIFY(holder.waitForFinished(ZelkTestHangMs));
    QCOMPARE(holder.exitStatus(), QProcess::NormalExit);
    QCOMPARE(holder.exitCode(), 0);
}

// The holder search reads only the runtime folder: with /proc covered by an
// empty file system it finds the holder all the same.
void TestNamedMutex::holdersAreFoundWithoutProc()
{
#ifdef ZELK_SANITIZE
    QSKIP("the sanitizer's runtime needs /proc to start the searching process (the normal build runs this)");
#endif
    const std::string name = "Zelk-no-proc";
    ZelkTestProcess helper;
    QVERIFY(helper.startHelper({"mutex", QString::fromStdString(name), "3600"}));
    QProcess search;
    search.start(QStringLiteral("unshare"),
                 {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral("mount -t tmpfs none /proc || exit 99; test -e /proc/self && exit 98; "
                                 "exec \"$0\" holders \"$1\""),
                  ZelkTestEnvironment::helperProgram(), QString::fromStdString(name)});
    QVERIFY(search.waitForFinished(ZelkTestHangMs));
    if (search.exitCode() == 99 || search.error() == QProcess::FailedToStart)
        QSKIP("no mount namespace here to hide /proc in");
    QCOMPARE(search.exitCode(), 0);
    QCOMPARE(search.readAllStandardOutput(), QByteArray::number(helper.process().processId()) + '\n');
    helper.kill();
}

void TestNamedMutex::unusableFolderIsExplained_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a link") << "link" << "it is a link";
    QTest::newRow("a file where the folder belongs") << "file" << "a file is where the folder belongs";
    QTest::newRow("a file where its parent belongs") << "parent file" << "Not a directory";
    QTest::newRow("read-only file system") << "read-only" << "Read-only file system";
    QTest::newRow("full file system") << "full" << "No space left on device";
}

// The note for the log names the runtime folder and why it cannot be used,
// and nothing is held there.
void TestNamedMutex::unusableFolderIsExplained()
{
    QFETCH(QString, place);
    QFETCH(QString, reason);
    ZelkTestEnvironment env;
    const QString mount = env.path(QStringLiteral("mount"));
    QVERIFY(QDir().mkpath(mount));
    QString folder = mount + QStringLiteral("/zelk");
    QString prepare; // run in a mount namespace of its own before the note
    if (place == QLatin1String("link")) {
        QVERIFY(QDir().mkpath(env.path(QStringLiteral("elsewhere"))));
        QVERIFY(QFile::link(env.path(QStringLiteral("elsewhere")), folder));
    } else if (place == QLatin1String("file")) {
        QCOMPARE(env.writeFile(QStringLiteral("mount/zelk"), "x"), folder);
    } else if (place == QLatin1String("parent file")) {
        QCOMPARE(env.writeFile(QStringLiteral("mount/zelk"), "x"), folder);
        folder += QStringLiteral("/inner");
    } else if (place == QLatin1String("read-only")) {
        prepare = QStringLiteral("mount -t tmpfs -o ro none \"$2\" || exit 99");
    } else {
        prepare = QStringLiteral("mount -t tmpfs -o size=4k none \"$2\" || exit 99; mkdir -m 700 \"$2/zelk\"; "
                                 "dd if=/dev/zero of=\"$2/fill\" bs=4096 count=4 2>/dev/null");
    }
    env.setEnv("ZELK_RUNTIME_DIR", QFile::encodeName(folder));
    QProcess note;
    if (prepare.isEmpty()) {
        note.start(ZelkTestEnvironment::helperProgram(), {QStringLiteral("note")});
    } else {
        note.start(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                                               prepare + QStringLiteral("; exec \"$0\" note"),
                                               ZelkTestEnvironment::helperProgram(), QString(), mount});
    }
    QVERIFY(note.waitForFinished(ZelkTestHangMs));
    if (note.exitCode() == 99 || note.error() == QProcess::FailedToStart)
        QSKIP("no mount namespace here for a file system of that kind");
    const QString line = QString::fromLocal8Bit(note.readAllStandardOutput());
    QVERIFY2(line.contains(folder) && line.contains(QLatin1Char('(') + reason + QLatin1Char(')')), qPrintable(line));
    if (prepare.isEmpty()) {
        PlatformNamedMutex mutex;
        QVERIFY(!mutex.create("Zelk-unusable"));
        QVERIFY(!PlatformNamedMutex::exists("Zelk-unusable"));
    }
}

void TestNamedMutex::heldByHelperVanishesWhenKilled()
{
    const std::string name = "Zelk-{2A81BC55-E64A-4F02-B7FF-AAACB826B74}";
    QVERIFY(!PlatformNamedMutex::exists(name));
    ZelkTestProcess helper;
    QVERIFY(helper.startHelper({"mutex", QString::fromStdString(name), "60"}));
    QVERIFY(PlatformNamedMutex::exists(name));
    helper.kill(); // SIGKILL: the process gets no chance to clean up
    QVERIFY(!PlatformNamedMutex::exists(name));
    // The stale lock file does not count as a holder either.
    PlatformNamedMutex m;
    QVERIFY(m.create(name));
    QVERIFY(!m.alreadyExisted());
}

void TestNamedMutex::twoHoldersShareTheName()
{
    const std::string name = "ZelkUpdate-{1422A2FA-CE15-46BE-8242-169919D3089B}";
    ZelkTestProcess helper;
    QVERIFY(helper.startHelper({"mutex", QString::fromStdString(name), "60"}));

    PlatformNamedMutex mine;
    QVERIFY(mine.create(name));
    QVERIFY(mine.alreadyExisted());
    helper.kill();
    QVERIFY2(PlatformNamedMutex::exists(name), "this process still holds it");

    ZelkTestProcess second;
    QVERIFY(second.startHelper({"mutex", QString::fromStdString(name), "60"}));
    mine.release();
    QVERIFY2(PlatformNamedMutex::exists(name), "the second helper still holds it");
    second.kill();
    QVERIFY(!PlatformNamedMutex::exists(name));
}

// Looks leave no trace: no lock file, and no runtime folder when there is
// none.
void TestNamedMutex::existsNeverCreates()
{
    QVERIFY(!PlatformNamedMutex::exists("NoSuchMutex"));
    QVERIFY(!QFileInfo::exists(QString::fromStdString(PlatformNamedMutex::lockPath("NoSuchMutex"))));

    ZelkTestEnvironment env;
    env.withoutSessionRuntime();
    const QString home = env.path(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    QVERIFY(!PlatformNamedMutex::exists("Zelk-looked-at"));
    QVERIFY(!PlatformNamedMutex::existsHashed("http://127.0.0.1/looked-at"));
    QVERIFY(PlatformNamedMutex::holderPids("Zelk-looked-at").empty());
    QVERIFY(!QFileInfo::exists(home + QStringLiteral("/.local")));
}

void TestNamedMutex::namesStayInsideRuntimeFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("separators") << "Global\\a/b";
    QTest::newRow("parent") << "../../etc/passwd";
    QTest::newRow("leading dot") << ".hidden";
    QTest::newRow("spaces and symbols") << "a b*c?d:e";
    QTest::newRow("chinese") << "互斥量";
    QTest::newRow("very long") << QString(500, QLatin1Char('x'));
}

void TestNamedMutex::namesStayInsideRuntimeFolder()
{
    QFETCH(QString, name);
    const std::string n = name.toStdString();
    const QString path = QString::fromStdString(PlatformNamedMutex::lockPath(n));
    const QString dir = QString::fromStdString(PlatformRuntimeDir::runtimeDir());
    QCOMPARE(QFileInfo(path).absolutePath(), dir);
    QVERIFY(QFileInfo(path).fileName().size() < 255);

    PlatformNamedMutex m;
    QVERIFY(m.create(n));
    QVERIFY(PlatformNamedMutex::exists(n));
    QVERIFY(!PlatformNamedMutex::exists(n + "x"));
    m.release();
    QVERIFY(!PlatformNamedMutex::exists(n));
}

void TestNamedMutex::hashedNamesAreSeparate()
{
    const std::string url = "http://127.0.0.1/a?b=c";
    PlatformNamedMutex m;
    QVERIFY(m.createHashed(url));
    QVERIFY(PlatformNamedMutex::existsHashed(url));
    QVERIFY(!PlatformNamedMutex::exists(url));
    QVERIFY(QFileInfo(QString::fromStdString(PlatformNamedMutex::lockPath(url, true))).fileName().startsWith("mutex-h-"));
}

void TestNamedMutex::runtimeFolderOpenToOthersIsClosed()
{
    const QByteArray dir = qgetenv("ZELK_RUNTIME_DIR");
    QVERIFY(::chmod(dir.constData(), 0777) == 0);
    QCOMPARE(QString::fromStdString(PlatformRuntimeDir::runtimeDir()), QString::fromLocal8Bit(dir));
    struct stat st {};
    QVERIFY(::stat(dir.constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 0777), 0700);
}

void TestNamedMutex::runtimeFolderWithoutSession_data()
{
    QTest::addColumn<QString>("shared"); // what lies at $TMPDIR/zelk-<uid>, older versions' name
    QTest::addColumn<QString>("own");    // what lies at the private folder below the home
    QTest::addColumn<bool>("usable");
    QTest::addColumn<int>("homeLength"); // 0: a short one

    QTest::newRow("nothing anywhere") << "" << "" << true << 0;
    QTest::newRow("ours") << "ours" << "" << true << 0;
    QTest::newRow("another user's") << "foreign" << "" << true << 0;
    QTest::newRow("another user's, open to all") << "foreign 0777" << "" << true << 0;
    QTest::newRow("a link") << "link" << "" << true << 0;
    QTest::newRow("a file") << "file" << "" << true << 0;
    QTest::newRow("private one open to others") << "foreign" << "ours 0777" << true << 0;
    QTest::newRow("private one another user's") << "" << "foreign" << false << 0;
    QTest::newRow("private one a link") << "" << "link" << false << 0;
    // Longer than a socket address holds: still the same folder, no complaint.
    QTest::newRow("home of 200 characters") << "" << "" << true << 200;
    QTest::newRow("home of 200 characters, shared name ours") << "ours" << "" << true << 200;
}

// Without $XDG_RUNTIME_DIR the folder is the user's own, whatever another
// user makes or removes in the temporary folder, before or after: one
// process never moves, and a program started another way (another
// $TMPDIR) meets the same locks.
void TestNamedMutex::runtimeFolderWithoutSession()
{
    QFETCH(QString, shared);
    QFETCH(QString, own);
    QFETCH(bool, usable);
    QFETCH(int, homeLength);
    if ((shared.startsWith("foreign") || own.startsWith("foreign")) && ::getuid() != 0)
        QSKIP("needs root to make a folder of another user");
    ZelkTestEnvironment env;
    QString ownDir;
    const QString sharedDir = env.withoutSessionRuntime(&ownDir, homeLength);
    const auto plant = [&](const QString &path, const QString &what) {
        if (what.isEmpty())
            return true;
        QDir().mkpath(QFileInfo(path).path());
        const QByteArray p = QFile::encodeName(path);
        if (what == "link")
            return QFile::link(env.path("elsewhere"), path) && QDir().mkpath(env.path("elsewhere"));
        if (what == "file")
            return env.writeFile(path, "x") == path;
        if (::mkdir(p.constData(), 0700) != 0)
            return false;
        if (what.endsWith(" 0777") && ::chmod(p.constData(), 0777) != 0)
            return false;
        return !what.startsWith("foreign") || ::chown(p.constData(), 12345, 12345) == 0;
    };
    QVERIFY(plant(sharedDir, shared));
    QVERIFY(plant(ownDir, own));

    const QString dir = QString::fromStdString(PlatformRuntimeDir::runtimeDir());
    const QString note = QString::fromStdString(PlatformRuntimeDir::note());
    if (!usable) {
        QCOMPARE(dir, QString());
        QVERIFY2(note.contains(ownDir), qPrintable(note));
        return;
    }
    QCOMPARE(dir, ownDir);
    QVERIFY2(note.isEmpty(), qPrintable(note));
    struct stat st {};
    QVERIFY(::lstat(QFile::encodeName(dir).constData(), &st) == 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, ::getuid());
    QCOMPARE(int(st.st_mode & 0777), 0700);

    // The mutex works there, across processes.
    const std::string name = "Zelk-own-folder";
    ZelkTestProcess helper;
    QVERIFY(helper.startHelper({"mutex", QString::fromStdString(name), "60"}));
    QVERIFY(PlatformNamedMutex::exists(name));
    QVERIFY(QString::fromStdString(PlatformNamedMutex::lockPath(name)).startsWith(dir + "/"));

    // The other user gives the name back, or makes it now; a later look of
    // this process and a program started with another $TMPDIR still meet
    // the helper's lock.
    if (QFileInfo(sharedDir).isSymLink() || QFileInfo(sharedDir).isFile())
        QVERIFY(QFile::remove(sharedDir));
    else if (QFileInfo(sharedDir).isDir())
        QVERIFY(QDir(sharedDir).removeRecursively());
    else
        QVERIFY(plant(sharedDir, ::getuid() == 0 ? "foreign" : "ours"));
    QCOMPARE(QString::fromStdString(PlatformRuntimeDir::runtimeDir()), dir);
    QVERIFY(PlatformNamedMutex::exists(name));
    QVERIFY(QDir().mkpath(env.path("other-tmp")));
    env.setEnv("TMPDIR", QFile::encodeName(env.path("other-tmp")));
    PlatformNamedMutex second;
    QVERIFY(second.create(name));
    QVERIFY(second.alreadyExisted());
    second.release();
    ZelkTestProcess probe;
    QVERIFY(probe.startHelper({"mutex", QString::fromStdString(name), "60"}));
    QVERIFY2(probe.output().contains("existed"), probe.output().constData());
    probe.kill();
    helper.kill();
    QVERIFY(!PlatformNamedMutex::exists(name));
}

void TestNamedMutex::endedHoldersLeaveNoIdsBehind_data()
{
    QTest::addColumn<QString>("sweeper"); // who meets the ids left
    QTest::addColumn<int>("killed");      // holders ended by SIGKILL
    QTest::addColumn<bool>("live");       // a holder runs on
    QTest::newRow("a take after 50 killed holders") << "take" << 50 << true;
    QTest::newRow("a look") << "look" << 3 << true;
    QTest::newRow("a look, nobody left") << "look" << 3 << false;
    QTest::newRow("a search for the holders") << "search" << 3 << true;
    QTest::newRow("a holder's look at the others") << "others" << 3 << true;
}

// Holders killed leave their id files; whoever takes or looks at the name
// next removes them, and only them, and gets the same answer as before.
void TestNamedMutex::endedHoldersLeaveNoIdsBehind()
{
    QFETCH(QString, sweeper);
    QFETCH(int, killed);
    QFETCH(bool, live);
    ZelkTestEnvironment env;
    const std::string name = "Zelk-ended-holders";
    ZelkTestProcess runsOn;
    QVERIFY(runsOn.startHelper({"mutex", QString::fromStdString(name), "3600"}));
    const long runsOnPid = long(runsOn.pid());
    PlatformNamedMutex mine;
    if (sweeper == QLatin1String("others"))
        QVERIFY(mine.create(name));
    {
        // All holding at once, then killed by SIGKILL.
        std::vector<std::unique_ptr<ZelkTestProcess>> holders;
        for (int i = 0; i < killed; ++i) {
            holders.push_back(std::make_unique<ZelkTestProcess>());
            QVERIFY(holders.back()->startHelper({"mutex", QString::fromStdString(name), "3600"}));
        }
    }
    if (!live)
        runsOn.kill();
    std::multiset<long> expected;
    if (live)
        expected.insert(runsOnPid);
    if (mine.isHeld())
        expected.insert(long(::getpid()));
    QCOMPARE(int(idFilesOf(name).size()), killed + int(expected.size()) + (live ? 0 : 1));

    if (sweeper == QLatin1String("take")) {
        QVERIFY(mine.create(name));
        QCOMPARE(mine.alreadyExisted(), live);
        expected.insert(long(::getpid()));
    } else if (sweeper == QLatin1String("look")) {
        QCOMPARE(PlatformNamedMutex::exists(name), live);
    } else if (sweeper == QLatin1String("search")) {
        QCOMPARE(PlatformNamedMutex::holderPids(name), std::vector<long>{runsOnPid});
    } else {
        QVERIFY(mine.othersHold());
    }
    QCOMPARE(idFilesOf(name), expected);
    runsOn.kill();
}

// A holder's id file removed between its making and its lock (by a sweep
// that shares no gate with it) is made again: the holder is still found.
void TestNamedMutex::holderIdSweptBeforeItsLockIsMadeAgain()
{
    ZelkTestEnvironment env;
    const std::string name = "Zelk-swept-early";
    sweptUnlocked = 0;
    PlatformNamedMutex mine;
    {
        const ZelkLockForTests swept(&lockAfterASweep);
        QVERIFY(mine.create(name));
    }
    QVERIFY(sweptUnlocked.load() > 0);
    QCOMPARE(PlatformNamedMutex::holderPids(name), std::vector<long>{long(::getpid())});
    ZelkTestProcess search;
    QVERIFY(search.startHelper({"holders", QString::fromStdString(name)}, QString()));
    QVERIFY(search.waitForFinished());
    QCOMPARE(search.output(), QByteArray::number(qint64(::getpid())) + '\n');
}

void TestNamedMutex::locksWhereExclusiveNeedsWriting_data()
{
    QTest::addColumn<QString>("check");
    QTest::newRow("a look") << "look";
    QTest::newRow("a download's mark") << "hashed look";
    QTest::newRow("a second take") << "take";
}

// Where an exclusive lock needs a descriptor open for writing (NFS), a
// name held is found held, and free once let go.
void TestNamedMutex::locksWhereExclusiveNeedsWriting()
{
    QFETCH(QString, check);
    ZelkTestEnvironment env;
    const std::string name = "http://127.0.0.1/held-on-nfs";
    const bool hashed = check == QLatin1String("hashed look");
    const ZelkLockForTests nfs(&zelkLockAsOnNfs);
    auto held = [&] {
        if (check == QLatin1String("take")) {
            PlatformNamedMutex second;
            return second.create(name) && second.alreadyExisted();
        }
        return hashed ? PlatformNamedMutex::existsHashed(name) : PlatformNamedMutex::exists(name);
    };
    PlatformNamedMutex holder;
    QVERIFY(hashed ? holder.createHashed(name) : holder.create(name));
    QVERIFY(held());
    holder.release();
    QVERIFY(!held());
}

ZELK_TEST_MAIN(TestNamedMutex)
#include "tst_namedmutex.moc"
