/*
 * Checks how installation paths are resolved and how a file is copied into the installation's
 * Common folder. Each test builds its own ZelkTestEnvironment, lays out a small Zelk tree below
 * its root and compares results with paths derived from that root. The folder and copy tests first
 * point the code at this tree, through ZELK_APP_DIR or the InstallPath registry value, so that
 * setup has to come before the call under test. Qt Test runs the table-driven slots once per row
 * of the matching _data slot. The last test forks a child to make a copy fail part-way.
 */
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformRegistry.h"
#include "Base/ZelkConstants.h"
#include "Common/system/ZelkInstallFolders.h"
#include "App/Update/ZelkCommonFolder.h"
#include "ZelkTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

class TestInstallFolders : public QObject
{
    Q_OBJECT

private slots:
    void resolveIgnoringCase_data();
    void resolveIgnoringCase();
    void installationFolders();
    void copyToCommonDir_data();
    void copyToCommonDir();
    void failedCopyKeepsTheOldFile();
};

void TestInstallFolders::resolveIgnoringCase_data()
{
    QTest::addColumn<QString>("input");    // relative to <root>/Zelk/Core/Bin
    QTest::addColumn<QString>("expected"); // relative to <root>, "" when the input is kept

    QTest::newRow("exact") << "../Bin/lib.so" << "Zelk/Core/Bin/lib.so";
    QTest::newRow("folder in another case") << "../bin/lib.so" << "Zelk/Core/Bin/lib.so";
    QTest::newRow("backslashes") << "..\\BIN\\lib.so" << "Zelk/Core/Bin/lib.so";
    QTest::newRow("file in another case") << "../bin/LIB.SO" << "Zelk/Core/Bin/lib.so";
    QTest::newRow("two levels") << "../../channels/demopage/x.txt" << "Zelk/Channels/DemoPage/x.txt";
    // Case is corrected as far as the path exists: bin becomes Bin, while none has no match and is
    // kept with all that follows it.
    QTest::newRow("missing stays missing") << "../bin/none/lib.so" << "Zelk/Core/Bin/none/lib.so";
    QTest::newRow("missing folder below") << "../nope/Bin/lib.so" << "Zelk/Core/nope/Bin/lib.so";
}

void TestInstallFolders::resolveIgnoringCase()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    ZelkTestEnvironment env;
    env.writeFile(QStringLiteral("Zelk/Core/Bin/lib.so"), "x");
    env.writeFile(QStringLiteral("Zelk/Channels/DemoPage/x.txt"), "x");
    const QString bin = env.path(QStringLiteral("Zelk/Core/Bin"));
    // The input is appended to the Bin folder, so its leading ".." cancels Bin: "../bin/lib.so" is
    // looked up as Zelk/Core/bin/lib.so and has to come back as Zelk/Core/Bin/lib.so.
    QCOMPARE(PlatformPaths::resolveIgnoringCase(bin + QLatin1Char('/') + input),
             QDir::cleanPath(env.root() + QLatin1Char('/') + expected));
}

void TestInstallFolders::installationFolders()
{
    ZelkTestEnvironment env;
    const QString bin = env.path(QStringLiteral("Zelk/Core/Bin"));
    // Only Bin is created; the channel folders expected below don't exist, so those paths must be
    // worked out without looking for them on disk.
    QDir().mkpath(bin);
    env.setEnv("ZELK_APP_DIR", QFile::encodeName(bin));
    const QString root = QDir::cleanPath(env.root());
    QCOMPARE(ZelkInstallFolders::applicationDir(), bin);
    QCOMPARE(ZelkInstallFolders::installationRoot(), root);
    QCOMPARE(ZelkInstallFolders::channelsDir(), root + QStringLiteral("/Zelk/Channels"));
    QCOMPARE(ZelkInstallFolders::channelDir(bin, QStringLiteral("DemoPage")),
             root + QStringLiteral("/Zelk/Channels/DemoPage"));
    // A channel name must be a single folder name. Empty, dot and separator-bearing names, with
    // either slash, give an empty path instead of one outside the channel's own folder.
    for (const char *bad : {"", ".", "..", "a/b", "a\\b"})
        QCOMPARE(ZelkInstallFolders::channelDir(bin, QLatin1String(bad)), QString());
}

void TestInstallFolders::copyToCommonDir_data()
{
    QTest::addColumn<QString>("installPath"); // "@" is replaced by the root; "-" leaves it unset
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("target"); // relative to the root, "" for none

    // The Windows name is mapped to the local one: a .dll gains the lib prefix and .so, a .exe
    // just loses its suffix.
    QTest::newRow("library") << "@/Zelk/Core" << "ZelkCommonFunc.dll" << true << true
                             << "Zelk/Core/Common/libZelkCommonFunc.so";
    QTest::newRow("program") << "@/Zelk/Core" << "ZelkUpdate.exe" << true << true << "Zelk/Core/Common/ZelkUpdate";
    QTest::newRow("backslashes in the setting") << "@\\Zelk\\Core" << "ZelkUpdate.exe" << true << true
                                                << "Zelk/Core/Common/ZelkUpdate";
    QTest::newRow("no InstallPath") << "-" << "ZelkUpdate.exe" << true << false << "";
    QTest::newRow("empty InstallPath") << "" << "ZelkUpdate.exe" << true << false << "";
    // The target path is still reported when the copy fails, as in the next row; only a missing
    // setting or a bad name leaves it without one.
    QTest::newRow("missing source reports failure")
        << "@/Zelk/Core" << "ZelkUpdate.exe" << false << false << "Zelk/Core/Common/ZelkUpdate";
    QTest::newRow("install folder missing") << "@/Zelk/Nowhere/Core" << "ZelkUpdate.exe" << true << false
                                            << "Zelk/Nowhere/Core/Common/ZelkUpdate";
    QTest::newRow("name with a folder") << "@/Zelk/Core" << "../ZelkUpdate.exe" << true << false << "";
}

void TestInstallFolders::copyToCommonDir()
{
    QFETCH(QString, installPath);
    QFETCH(QString, fileName);
    QFETCH(bool, sourceExists);
    QFETCH(bool, result);
    QFETCH(QString, target);

    ZelkTestEnvironment env;
    QDir().mkpath(env.path(QStringLiteral("Zelk/Core/Bin")));
    const QString source = sourceExists ? env.writeFile(QStringLiteral("Zelk/Core/Bin/file"), "new contents")
                                        : env.path(QStringLiteral("Zelk/Core/Bin/missing"));
    if (installPath != QLatin1String("-"))
        PlatformRegistry::setString(ZelkRegPaths::Root, ZelkCommonConstants::InstallPath,
                                    QString(installPath).replace(QLatin1Char('@'), env.root()));
    // An older copy is replaced.
    env.writeFile(QStringLiteral("Zelk/Core/Common/ZelkUpdate"), "old");

    // A marker value, so that an out parameter left alone can be told from one that was filled in.
    QString out = QStringLiteral("untouched");
    QCOMPARE(copyFileToCommonDir(source, fileName, &out), result);
    if (target.isEmpty()) {
        QVERIFY(out == QLatin1String("untouched") || out.isEmpty());
        return;
    }
    const QString expectedTarget = QDir::cleanPath(env.root() + QLatin1Char('/') + target);
    QCOMPARE(out, expectedTarget);
    if (result) {
        QFile f(expectedTarget);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("new contents"));
    }
}

// The copy is written beside the target and renamed: a copy that fails
// half-way (here the file-size limit) leaves the old file whole.
void TestInstallFolders::failedCopyKeepsTheOldFile()
{
    ZelkTestEnvironment env;
    const QString source = env.writeFile(QStringLiteral("Zelk/Core/Bin/big"), QByteArray(256 * 1024, 'n'));
    const QString old = env.writeFile(QStringLiteral("Zelk/Core/Common/ZelkUpdate"), "old");
    PlatformRegistry::setString(ZelkRegPaths::Root, ZelkCommonConstants::InstallPath,
                                env.path(QStringLiteral("Zelk/Core")));

    // The size limit is set in a child because it holds for the whole process and an unprivileged
    // one can't raise its hard limit again.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // By default SIGXFSZ would kill the child; ignored, it lets the write past 64 KiB of the
        // 256 KiB source fail with an error that the copy must handle.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        // _exit ends the child here without running env's destructor or the rest of the test. Code
        // 3 stands for a copy that returned false.
        _exit(copyFileToCommonDir(source, QStringLiteral("ZelkUpdate.exe")) ? 0 : 3);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 3);
    QFile f(old);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("old"));
}

ZELK_TEST_MAIN(TestInstallFolders)
#include "tst_installfolders.moc"
