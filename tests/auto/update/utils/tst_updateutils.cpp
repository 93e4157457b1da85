/*
 * Tests the updater's helper functions without its window: removing and copying folders, ending a
 * process by name, building restart arguments, checking staging folder names, formatting log lines
 * and claiming the single instance. Qt Test calls a slot ending in _data first and then runs the
 * slot of the same name once for each row, which QFETCH reads. The last test replays stored fuzzer
 * inputs through the same harness the fuzzer uses.
 */
#include "UpdateIniFuzz.h"
#include "ZelkFuzzReplay.h"
#include "Common/system/VekMutexUtils.h"
#include "Update/ZelkUpdateApp.h"
#include "Update/ZelkUpdateInstall.h"
#include "Update/ZelkUpdateLog.h"
#include "Update/ZelkUpdateUtils.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestProcess.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <unistd.h>

#include <csignal>
#include <sys/types.h>

class TestUpdateUtils : public QObject
{
    Q_OBJECT

private slots:
    void removeDirectory_data();
    void removeDirectory();
    void removeDirectoryKeepsLinkTarget();
    void terminateEndsLowerPidOfExactName();
    void restartArguments_data();
    void restartArguments();
    void stagingFolderName_data();
    void stagingFolderName();
    void copyReplacesAndReportsFailure();
    void logLine();
    void adminOverride();
    void rivalAtTheClaimWinsAlone();
    void fuzzFixtures_data();
    void fuzzFixtures();

private:
    // One environment serves the whole run and nothing empties it between tests, so each test
    // keeps to folder names of its own.
    ZelkTestEnvironment m_env;
};

void TestUpdateUtils::removeDirectory_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("result");
    // A folder that is not there counts as removed, while an empty path is refused.
    QTest::newRow("missing") << "missing" << true;
    QTest::newRow("empty path") << "" << false;
    QTest::newRow("tree with read-only file") << "tree" << true;
    // On Unix, entries can be deleted only from a folder with write permission, so the removal has
    // to give that permission back before it can empty the folder.
    QTest::newRow("read-only sub-folder") << "rodir" << true;
}

void TestUpdateUtils::removeDirectory()
{
    QFETCH(QString, kind);
    QFETCH(bool, result);
    QString path;
    if (!kind.isEmpty()) {
        path = m_env.path(QStringLiteral("rm-") + kind);
        if (kind != QLatin1String("missing")) {
            // A listing without QDir::Hidden would miss this file, and removing its folder would
            // then fail because it is not empty.
            m_env.writeFile(QStringLiteral("rm-%1/a/b/.hidden").arg(kind), "x");
            const QString ro = m_env.writeFile(QStringLiteral("rm-%1/a/ro.txt").arg(kind), "x");
            QFile::setPermissions(ro, QFileDevice::ReadOwner);
            // Must follow the writing of .hidden, which could not be created in the folder
            // afterwards.
            if (kind == QLatin1String("rodir"))
                QFile::setPermissions(path + QStringLiteral("/a/b"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
    }
    QCOMPARE(removeDirectoryRecursively(path), result);
    if (!path.isEmpty())
        QVERIFY(!QFileInfo::exists(path));
}

void TestUpdateUtils::removeDirectoryKeepsLinkTarget()
{
    const QString outsideFile = m_env.writeFile(QStringLiteral("outside/keep.txt"), "keep");
    const QString tree = m_env.path(QStringLiteral("linked"));
    QDir().mkpath(tree);
    // A removal that followed this link would delete keep.txt outside the tree. Only the link
    // itself may go.
    QVERIFY(QFile::link(m_env.path(QStringLiteral("outside")), tree + QStringLiteral("/out")));
    QVERIFY(removeDirectoryRecursively(tree));
    QVERIFY(!QFileInfo::exists(tree));
    QVERIFY(QFileInfo::exists(outsideFile));
}

void TestUpdateUtils::terminateEndsLowerPidOfExactName()
{
    ZelkTestProcess first, second;
    QVERIFY(first.startHelper({QStringLiteral("sleep"), QStringLiteral("60"), QStringLiteral("TvSoftHelperX")}));
    QVERIFY(second.startHelper({QStringLiteral("sleep"), QStringLiteral("60"), QStringLiteral("TvSoftHelperX")}));
    // Process ids wrap around, so the helper started first need not have the lower one; they are
    // ordered by pid, not by start.
    ZelkTestProcess &lower = first.pid() < second.pid() ? first : second;
    ZelkTestProcess &higher = first.pid() < second.pid() ? second : first;

    // The wrong case must match nothing. This comes first, while both helpers still run, so that
    // false can only be due to the name.
    QVERIFY(!terminateProcessByName(QStringLiteral("tvsofthelperx.exe")));
    QVERIFY(terminateProcessByName(QStringLiteral("TvSoftHelperX.exe")));
    QVERIFY(lower.waitForFinished(ZelkTestHangMs));
    // QProcess reports a process ended by a signal as CrashExit; a helper that simply finished its
    // sleep would give NormalExit.
    QCOMPARE(lower.process().exitStatus(), QProcess::CrashExit);
    QCOMPARE(higher.process().state(), QProcess::Running);
}

void TestUpdateUtils::restartArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("expected");
    // The program name and the install word are dropped, -Force comes first and the rest follows
    // in its order.
    QTest::newRow("install and wizard") << QStringList{"ZelkUpdate", "Install", "ShowWizard"}
                                        << QStringList{"-Force", "ShowWizard"};
    // Arguments are trimmed, the install word is found with a slash and in capitals too, and the
    // empty argument disappears.
    QTest::newRow("switch forms") << QStringList{"ZelkUpdate", " /INSTALL ", "", " -Check "}
                                  << QStringList{"-Force", "-Check"};
    QTest::newRow("only program") << QStringList{"ZelkUpdate"} << QStringList{"-Force"};
}

void TestUpdateUtils::restartArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, expected);
    // Without the :: the name would mean this slot, which takes no arguments. stagingFolderName
    // below needs it for the same reason.
    QCOMPARE(::restartArguments(args), expected);
}

void TestUpdateUtils::stagingFolderName_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    QTest::newRow("line end") << QByteArray("N\r\n") << "N";
    QTest::newRow("dots inside") << QByteArray(" v2.1_0-a ") << "v2.1_0-a";
    // Whatever is not one plain folder name gives an empty name, so joining the name to a path
    // cannot lead out of the parent folder.
    QTest::newRow("parent") << QByteArray("..") << "";
    QTest::newRow("self") << QByteArray(".") << "";
    QTest::newRow("empty") << QByteArray("\n") << "";
    QTest::newRow("sub-folder") << QByteArray("a/b") << "";
    QTest::newRow("backslash") << QByteArray("a\\..") << "";
    QTest::newRow("absolute") << QByteArray("/tmp") << "";
}

void TestUpdateUtils::stagingFolderName()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QCOMPARE(::stagingFolderName(content), name);
}

void TestUpdateUtils::copyReplacesAndReportsFailure()
{
    const QString src = m_env.path(QStringLiteral("copy/src"));
    const QString dst = m_env.path(QStringLiteral("copy/dst"));
    m_env.writeFile(QStringLiteral("copy/src/a.txt"), "new a");
    m_env.writeFile(QStringLiteral("copy/src/sub/b.txt"), "new b");
    const QString exe = m_env.writeFile(QStringLiteral("copy/src/tool"), "#!/bin/sh\n");
    QFile::setPermissions(exe, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_env.writeFile(QStringLiteral("copy/dst/a.txt"), "old a");
    QVERIFY(copyUpdateTree(QDir(src), QDir(dst)));
    QFile a(dst + QStringLiteral("/a.txt"));
    QVERIFY(a.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll(), QByteArray("new a"));
    QVERIFY(QFileInfo(dst + QStringLiteral("/sub/b.txt")).isFile());
    QVERIFY(QFileInfo(dst + QStringLiteral("/tool")).isExecutable());
    // The two are a.txt and tool: b.txt lies in the sub-folder and is not counted. QDir::Hidden
    // makes a left-over temporary with a leading dot count as well.
    QCOMPARE(QDir(dst).entryList(QDir::Hidden | QDir::Files).size(), 2); // no temporary left

    // Root can read a file whatever its permissions, so the copy would not fail for it.
    if (::geteuid() != 0) {
        const QString locked = m_env.writeFile(QStringLiteral("copy/src/locked.txt"), "x");
        QFile::setPermissions(locked, QFileDevice::WriteOwner);
        QVERIFY(!copyUpdateTree(QDir(src), QDir(dst)));
        QVERIFY(QFileInfo(dst + QStringLiteral("/sub/b.txt")).isFile());
        QFile::setPermissions(locked, QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    }
}

void TestUpdateUtils::logLine()
{
    QMessageLogContext context("a.cpp", 12, "void f()", "default");
    const QString line = updaterLogLine(QtWarningMsg, context, QStringLiteral("text"), QTime(9, 8, 7, 6));
    QCOMPARE(line, QStringLiteral("Warni:[09:08:07.006 (a.cpp_12_void f())] text \r\n"));
    QMessageLogContext empty;
    QCOMPARE(updaterLogLine(QtInfoMsg, empty, QStringLiteral("t"), QTime(0, 0)),
             QStringLiteral("[00:00:00.000 (_0_)] t \r\n"));
}

void TestUpdateUtils::adminOverride()
{
    // No switch from outside changes the answer.
    m_env.setEnv("ZELK_TEST_IS_ADMIN", ::geteuid() == 0 ? "0" : "1");
    // The variable was set to the opposite of the truth, so an answer taken from it would fail
    // here.
    QCOMPARE(isUserAdmin(), ::geteuid() == 0);
    QVERIFY(osMajorVersion() > 0);
}

// A second updater that claims while the first is about to: exactly one of
// them goes on, whichever claimed first; once it has gone, the next one does.
void TestUpdateUtils::rivalAtTheClaimWinsAlone()
{
    {
        VekMutexUtils first;
        VekMutexUtils rival;
        bool rivalGoesOn = false;
        // The callback runs in the middle of the first claim and lets the rival make a whole claim
        // there. The rival must win and the first must then step back; the end of the block
        // releases both mutexes before the next claim.
        const bool firstGoesOn = claimUpdaterInstance(first, [&] { rivalGoesOn = claimUpdaterInstance(rival); });
        QVERIFY(rivalGoesOn);
        QVERIFY(!firstGoesOn);
    }
    VekMutexUtils next;
    QVERIFY(claimUpdaterInstance(next));
}

void TestUpdateUtils::fuzzFixtures_data()
{
    // The fuzzer's seeds and every input it ever found.
    ZelkFuzzReplay::addRows(QStringLiteral("updateini"));
}

void TestUpdateUtils::fuzzFixtures()
{
    QFETCH(QString, path);
    QFETCH(bool, seed);
    const QByteArray input = ZelkFuzzReplay::read(path);
    // For inputs that are not seeds an empty name is fine too; for them the test is that run gets
    // through them.
    const QString name = UpdateIniFuzz::run(ZelkFuzzReplay::bytes(input), size_t(input.size()));
    // Every seed names a staged folder as the update writes it.
    if (seed)
        QVERIFY(!name.isEmpty());
}

ZELK_TEST_MAIN(TestUpdateUtils)
#include "tst_updateutils.moc"
