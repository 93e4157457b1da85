/*
 * Runs a placed copy of the fake main program and the loader as real processes and judges them
 * from outside, by their log files, exit codes, window property, mutex and bus messages. Each test
 * builds its own environment and folder tree, names the log files through environment variables,
 * and only then starts a process. The processes write on their own schedule, so a test polls a log
 * while its writer may still run and reads it once after the writer has ended.
 */
#include "Base/ZelkConstants.h"
#include "Common/bus/VekMessageCenter.h"
#include "Common/system/VekMutexUtils.h"
#include "Platform/PlatformVersionBlock.h"
#include "Platform/windowmessage/PlatformMessageSender.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestProcess.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

QString readText(const QString &path)
{
    // A log that doesn't exist yet reads as empty, so a caller can poll for it before the process
    // has created it.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool waitForText(const QString &path, const QString &text, int timeoutMs = ZelkTestHangMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The text is looked for before the deadline, so text already there succeeds even with a
    // timeout of 0.
    while (!readText(path).contains(text)) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Copies the fake main into <root>/Core/Bin/Zelk and stamps the version on
// the copy.
QString placeFakeMain(const QString &root, const QString &version)
{
    const QString bin = root + QStringLiteral("/Core/Bin");
    QDir().mkpath(bin);
    const QString target = bin + QStringLiteral("/Zelk");
    // QFile::copy never overwrites, so a second call for the same root returns an empty string;
    // callers check for that.
    if (!QFile::copy(qEnvironmentVariable("ZELK_FAKE_MAIN"), target))
        return QString();
    PlatformVersionBlock::Info info;
    const QStringList parts = version.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i)
        info.product[i] = info.file[i] = quint16(parts.value(i).toUInt());
    info.fileVersion = version;
    QFile file(target);
    // Appending leaves the program's own bytes as they are. The file closes on return, before a
    // caller starts the program: Linux refuses to run a file that is open for writing.
    if (!file.open(QIODevice::Append))
        return QString();
    file.write(PlatformVersionBlock::encode(info));
    return target;
}

} // namespace

// Both ZELK_FAKE_MAIN and ZELK_LOADER must name existing programs, else the copies fail and so do
// the tests.
class TestUpdateFakeMain : public QObject
{
    Q_OBJECT

private slots:
    void runsAsMainProgramUntil3027();
    void loaderStartsMainDetached();
};

void TestUpdateFakeMain::runsAsMainProgramUntil3027()
{
    ZelkTestEnvironment env;
    const QString program = placeFakeMain(env.path("prefix"), QStringLiteral("5.2.0.1"));
    QVERIFY(!program.isEmpty());
    const QString log = env.path("main.log");
    env.setEnv("ZELK_FAKE_MAIN_LOG", QFile::encodeName(log));

    ZelkTestProcess main;
    QVERIFY(main.start(program, {QStringLiteral("-Force")}));
    QVERIFY(waitForText(log, QStringLiteral("version 5.2.0.1 args -Force")));
    // The log line doesn't prove that the window is up, so the window gets its own wait. On a
    // timeout the list stays empty and the count below fails.
    QDeadlineTimer ready(ZelkTestHangMs);
    while (PlatformMessageSender::findWindowsByProp(QStringLiteral("ZELK_MAIN_FRAME")).isEmpty() && !ready.hasExpired())
        QTest::qWait(20);
    const QList<PlatformWindowHandle> frames = PlatformMessageSender::findWindowsByProp(QStringLiteral("ZELK_MAIN_FRAME"));
    QCOMPARE(frames.size(), 1);
    QVERIFY(VekMutexUtils::isMutexExist(ZelkMainMutexName));

    // The updater's heartbeats reach its bus centre and are recorded.
    QVERIFY(VekMessageCenter::sendMessage(305, QString()));
    QVERIFY(VekMessageCenter::sendMessage(306, QString()));
    // 306 was sent last, so once it is logged 305 is expected without another wait.
    QVERIFY(waitForText(log, QStringLiteral("bus 306 ")));
    QVERIFY(readText(log).contains(QStringLiteral("bus 305 ")));

    PlatformWindowMessage close;
    close.message = 3027;
    qint64 answer = 0;
    QVERIFY(PlatformMessageSender::sendMessageTimeout(frames.first(), close, ZelkTestHangMs, &answer));
    QVERIFY(main.waitForFinished(ZelkTestHangMs));
    QCOMPARE(main.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(main.process().exitCode(), 0);
    // The process has ended, so the log is complete and "quit" must be its last line.
    QVERIFY(readText(log).endsWith(QStringLiteral("quit\n")));
    QVERIFY(!VekMutexUtils::isMutexExist(ZelkMainMutexName));
    QVERIFY(PlatformMessageSender::findWindowsByProp(QStringLiteral("ZELK_MAIN_FRAME")).isEmpty());
}

void TestUpdateFakeMain::loaderStartsMainDetached()
{
    ZelkTestEnvironment env;
    const QString prefix = env.path("prefix");
    QVERIFY(!placeFakeMain(prefix, QStringLiteral("5.2.0.0")).isEmpty());
    const QString loader = prefix + QStringLiteral("/Core/ZelkLoader");
    QVERIFY(QFile::copy(qEnvironmentVariable("ZELK_LOADER"), loader));
    env.setEnv("ZELK_LOADER_LOG", QFile::encodeName(env.path("loader.log")));
    env.setEnv("ZELK_UPDATE_RECORD", QFile::encodeName(env.path("record.log")));

    ZelkTestProcess process;
    QVERIFY(process.start(loader, {QStringLiteral("-Force")}));
    QVERIFY(process.waitForFinished(ZelkTestHangMs));
    QCOMPARE(process.process().exitCode(), 0);
    // The loader has ended, so its log is read once. The main program runs on its own and may
    // write later, so its record is polled.
    QCOMPARE(readText(env.path("loader.log")), QStringLiteral("-Force\n"));
    // The main program was started with the loader's arguments.
    QVERIFY(waitForText(env.path("record.log"), QStringLiteral("-Force\n")));

    // Without a main program beside it the loader says so by its exit code.
    QVERIFY(QFile::remove(prefix + QStringLiteral("/Core/Bin/Zelk")));
    ZelkTestProcess lonely;
    QVERIFY(lonely.start(loader, {QStringLiteral("-Force")}));
    QVERIFY(lonely.waitForFinished(ZelkTestHangMs));
    QCOMPARE(lonely.process().exitCode(), 2);
}

ZELK_TEST_MAIN(TestUpdateFakeMain)
#include "tst_updatefakemain.moc"
