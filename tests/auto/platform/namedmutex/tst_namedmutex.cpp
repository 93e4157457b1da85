#include "Platform/core/PlatformNamedMutex.h"
#include "Platform/core/PlatformRuntimeDir.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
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
    void anchorKeepsTheNameWhileTheFolderIsMadeAgain();
    void anchorFolderOfAnotherKindIsNotUsed_data();
    void anchorFolderOfAnotherKindIsNotUsed();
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

// A name held with its anchor stays held for every creator and probe while
// the runtime folder is removed and made again; an anchored creator that
// finds the holder not yet set up again leaves the folder's name to it, and
// the holder takes it at its renewal. Only anchored names leave files in
// the anchor folder, and not more than their lock and gate.
void TestNamedMutex::anchorKeepsTheNameWhileTheFolderIsMadeAgain()
{
    ZelkTestEnvironment env;
    const std::string name = "Zelk-anchored";
    const QString runtime = QString::fromStdString(PlatformRuntimeDir::runtimeDir());
    const QString anchors = QString::fromStdString(PlatformRuntimeDir::anchorDir());
    QVERIFY(!anchors.isEmpty() && !anchors.startsWith(runtime + QLatin1Char('/')));
    PlatformNamedMutex holder;
    QVERIFY(holder.createAnchored(name));
    QVERIFY(!holder.alreadyExisted() && !holder.holderOutOfPlace());
    PlatformNamedMutex plainName;
    QVERIFY(plainName.create("Zelk-plain"));

    QVERIFY(QDir(runtime).removeRecursively() && QDir().mkpath(runtime));
    QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0700) == 0);
    QVERIFY(PlatformNamedMutex::exists(name));
    QVERIFY(!PlatformNamedMutex::exists("Zelk-plain"));
    {
        PlatformNamedMutex plain;
        QVERIFY(plain.create(name));
        QVERIFY(plain.alreadyExisted());
    }
    PlatformNamedMutex start;
    QVERIFY(start.createAnchored(name));
    QVERIFY(start.alreadyExisted() && start.holderOutOfPlace());
    QVERIFY(start.heldPath().empty());
    QVERIFY(PlatformNamedMutex::holderPids(name).empty());
    QCOMPARE(PlatformNamedMutex::anchorHolderPids(name), (std::vector<long>{long(::getpid()), long(::getpid())}));

    QCOMPARE(int(holder.renew()), int(PlatformNamedMutex::Renewal::Renewed));
    QCOMPARE(PlatformNamedMutex::holderPids(name), std::vector<long>{long(::getpid())});
    // Taken again by the start: now it finds the holder in place.
    QVERIFY(start.createAnchored(name));
    QVERIFY(start.alreadyExisted() && !start.holderOutOfPlace());
    QVERIFY(!start.heldPath().empty());

    QStringList files = QDir(anchors).entryList(QDir::Files | QDir::System);
    files.removeAll(QStringLiteral("wake-up"));
    QCOMPARE(files, (QStringList{QStringLiteral("mutex-Zelk-anchored.lock"), QStringLiteral("mutex-Zelk-anchored.lock.gate")}));
    start.release();
    holder.release();
    QVERIFY(!PlatformNamedMutex::exists(name));
    PlatformNamedMutex again;
    QVERIFY(again.createAnchored(name));
    QVERIFY(!again.alreadyExisted());
}

void TestNamedMutex::anchorFolderOfAnotherKindIsNotUsed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link") << "link";
    QTest::newRow("file") << "file";
    QTest::newRow("open to others") << "0777";
}

// The anchor folder is refused as the runtime folder is when it is a link
// or no folder; write access for others is taken away. A refused folder
// gets no lock files, and the name is held in the runtime folder alone.
void TestNamedMutex::anchorFolderOfAnotherKindIsNotUsed()
{
    QFETCH(QString, kind);
    ZelkTestEnvironment env;
    const QString anchors = env.path(QStringLiteral("home/.local/state/zelk/anchor"));
    QVERIFY(QDir().mkpath(QFileInfo(anchors).path()));
    const QString elsewhere = env.path(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(elsewhere, anchors));
    else if (kind == QLatin1String("file"))
        QCOMPARE(env.writeFile(anchors, "x"), anchors);
    else
        QVERIFY(QDir().mkpath(anchors) && ::chmod(QFile::encodeName(anchors).constData(), 0777) == 0);

    PlatformNamedMutex mutex;
    QVERIFY(mutex.createAnchored("Zelk-refused-anchor"));
    QVERIFY(!mutex.alreadyExisted());
    QVERIFY(PlatformNamedMutex::exists("Zelk-refused-anchor"));
    if (kind == QLatin1String("0777")) {
        QCOMPARE(QString::fromStdString(PlatformRuntimeDir::anchorDir()), anchors);
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(anchors).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        return;
    }
    QCOMPARE(QString::fromStdString(PlatformRuntimeDir::anchorDir()), QString());
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), QStringList());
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

void TestNamedMutex::existsNeverCreates()
{
    QVERIFY(!PlatformNamedMutex::exists("NoSuchMutex"));
    QVERIFY(!QFileInfo::exists(QString::fromStdString(PlatformNamedMutex::lockPath("NoSuchMutex"))));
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

ZELK_TEST_MAIN(TestNamedMutex)
#include "tst_namedmutex.moc"
