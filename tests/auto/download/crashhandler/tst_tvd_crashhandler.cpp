#include "Platform/PlatformRegistry.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestXServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

namespace {

const QString WorkbenchKey = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Velmarch\\Vek");

} // namespace

// The download library's crash handling, in a helper process that loads
// the built library and faults.
class TestTvdCrashHandler : public QObject
{
    Q_OBJECT

private slots:
    void crash_data();
    void crash();
    void reporterNotStarted_data();
    void reporterNotStarted();
};

void TestTvdCrashHandler::crash_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("dumpFolder");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("dumpVersion"); // empty: no dump expected
    QTest::addColumn<int>("exitCode");        // -N: killed by signal N
    QTest::newRow("fault with a version") << "segv" << true << "5.2.1" << "5.2.1" << 128 + SIGSEGV;
    QTest::newRow("no version gives 0") << "segv" << true << "" << "0" << 128 + SIGSEGV;
    QTest::newRow("abort") << "abort" << true << "7" << "7" << 128 + SIGABRT;
    QTest::newRow("version cannot change the path") << "segv" << true << "../../x" << ".._.._x" << 128 + SIGSEGV;
    QTest::newRow("no dump folder: default action") << "segv" << false << "1" << "" << -SIGSEGV;
    QTest::newRow("host's own handler stays") << "own" << true << "1" << "" << 42;
    QTest::newRow("nothing left after unload") << "unloaded" << true << "1" << "" << -SIGSEGV;
}

void TestTvdCrashHandler::crash()
{
    QFETCH(QString, mode);
    QFETCH(bool, dumpFolder);
    QFETCH(QString, version);
    QFETCH(QString, dumpVersion);
    QFETCH(int, exitCode);

    QTemporaryDir dir;
    const QString data = dir.path() + "/data";
    const QString dumps = data + "/Velmarch/Vek/Dump";
    QVERIFY(QDir().mkpath(dumpFolder ? dumps : data));
    if (dumpFolder)
        QVERIFY(QFile::setPermissions(dumps, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The workbench: its start program and, beside it, a reporter that
    // notes its arguments.
    QVERIFY(QDir().mkpath(dir.path() + "/bench"));
    const QString reporterOut = dir.path() + "/reporter.txt";
    QFile reporter(dir.path() + "/bench/VekCrash");
    QVERIFY(reporter.open(QIODevice::WriteOnly));
    reporter.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part' && mv '%1.part' '%1'\n").arg(reporterOut).toUtf8());
    reporter.close();
    QVERIFY(reporter.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(PlatformRegistry::setString(WorkbenchKey, "StartPath", QDir::toNativeSeparators(dir.path() + "/bench/VekStart.exe").replace('/', '\\')));
    QVERIFY(PlatformRegistry::setString(WorkbenchKey, "Version", version));

    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", data);
#ifdef ZELK_SANITIZE
    // The fault must reach the handler under test and whatever was there
    // before it, not the sanitizer's report-and-exit.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":handle_segv=0");
#endif
    helper.setProcessEnvironment(env);
    const QString program = qEnvironmentVariable("TVD_CRASH_HELPER");
    helper.start(program, {qEnvironmentVariable("TVD_LIBRARY"), mode});
    QVERIFY(helper.waitForFinished(ZelkTestHangMs));
    if (exitCode < 0) {
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
        QCOMPARE(helper.exitCode(), -exitCode);
    } else {
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), exitCode);
    }

    const QStringList files = dumpFolder ? QDir(dumps).entryList(QDir::Files) : QStringList();
    if (dumpVersion.isEmpty()) {
        QVERIFY(files.isEmpty());
        return;
    }
    QCOMPARE(files.size(), 1);
    const QRegularExpression name(QStringLiteral("^CN_%1_Vek_%2_\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.dmp$")
                                      .arg(QRegularExpression::escape(QHostInfo::localHostName()), QRegularExpression::escape(dumpVersion)));
    QVERIFY2(name.match(files.first()).hasMatch(), qPrintable(files.first()));
    const QString dumpPath = dumps + "/" + files.first();
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(dumpPath).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QFile dump(dumpPath);
    QVERIFY(dump.open(QIODevice::ReadOnly));
    const QByteArray text = dump.readAll();
    QVERIFY(text.startsWith("ZELKDUMP 1\n"));
    QVERIFY(text.contains(QStringLiteral("\nsignal %1\n").arg(exitCode - 128).toLatin1()));
    QVERIFY(text.contains("\nbacktrace\n") && text.contains("\nmaps\n") && text.endsWith("end\n"));

    // The reporter runs on its own; wait (bounded) for its note.
    QDeadlineTimer deadline(ZelkTestHangMs);
    while (!QFile::exists(reporterOut) && !deadline.hasExpired())
        QThread::msleep(20);
    QFile note(reporterOut);
    QVERIFY(note.open(QIODevice::ReadOnly));
    const QStringList args = QString::fromUtf8(note.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(args, (QStringList{"/title:Vek", "/exename:" + QFileInfo(program).canonicalFilePath(), "/dumpfile:" + dumpPath}));
}

void TestTvdCrashHandler::reporterNotStarted_data()
{
    QTest::addColumn<QByteArray>("reporter"); // the file VekCrash; empty: none
    QTest::addColumn<bool>("display");
    QTest::addColumn<bool>("box");            // else the line on standard error
    QTest::newRow("no reporter: the box") << QByteArray() << true << true;
    QTest::newRow("a reporter that will not run: the box") << QByteArray("not a program\n") << true << true;
    QTest::newRow("no display: the line") << QByteArray() << false << false;
}

// A crash whose reporter cannot be started tells the user: in a box from
// the program beside the library, on an X server of the test's own.
void TestTvdCrashHandler::reporterNotStarted()
{
    QFETCH(QByteArray, reporter);
    QFETCH(bool, display);
    QFETCH(bool, box);
    const QString caption = QStringLiteral("提示");
    const QString text = QStringLiteral("Vek运行中遇到了错误，您需要重新启动程序！");

    ZelkTestXServer server;
    const QByteArray name = server.start();
    QVERIFY2(!name.isEmpty(), "Xvfb did not start");
    ZelkTestEnvironment env;
    env.setEnv("DISPLAY", name);

    QTemporaryDir dir;
    const QString dumps = dir.path() + "/data/Velmarch/Vek/Dump";
    QVERIFY(QDir().mkpath(dumps));
    QVERIFY(QFile::setPermissions(dumps, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QDir().mkpath(dir.path() + "/bench"));
    if (!reporter.isEmpty()) {
        QFile file(dir.path() + "/bench/VekCrash");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(reporter);
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QVERIFY(PlatformRegistry::setString(WorkbenchKey, "StartPath", QDir::toNativeSeparators(dir.path() + "/bench/VekStart.exe").replace('/', '\\')));

    QProcess helper;
    QProcessEnvironment helperEnv = QProcessEnvironment::systemEnvironment();
    helperEnv.insert("XDG_DATA_HOME", dir.path() + "/data");
    // The box shows as on a desktop, whatever platform this test uses.
    helperEnv.remove("QT_QPA_PLATFORM");
    if (!display)
        helperEnv.remove("DISPLAY");
#ifdef ZELK_SANITIZE
    helperEnv.insert("ASAN_OPTIONS", helperEnv.value("ASAN_OPTIONS") + ":handle_segv=0");
#endif
    helper.setProcessEnvironment(helperEnv);
    helper.start(qEnvironmentVariable("TVD_CRASH_HELPER"), {qEnvironmentVariable("TVD_LIBRARY"), "segv"});
    QVERIFY(helper.waitForFinished(ZelkTestHangMs));
    QCOMPARE(helper.exitCode(), 128 + SIGSEGV);
    QCOMPARE(QDir(dumps).entryList(QDir::Files).size(), 1);
    const QString errors = QString::fromUtf8(helper.readAllStandardError());
    QCOMPARE(errors.contains(text), !box);
    if (!box)
        return;

    // The box names itself and runs the program beside the library with the
    // caption and the text.
    QVector<ZelkTestXServer::NamedWindow> shown;
    QVERIFY(QTest::qWaitFor([&] { return !(shown = ZelkTestXServer::windowsNamed(caption)).isEmpty(); },
                            ZelkTestHangMs));
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(shown.first().pid));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    const QList<QByteArray> args = cmdline.readAll().split('\0');
    QVERIFY(args.size() >= 3);
    QCOMPARE(QFileInfo(QString::fromLocal8Bit(args.at(0))).canonicalFilePath(),
             QFileInfo(QFileInfo(qEnvironmentVariable("TVD_LIBRARY")).dir(), "TvCrashNotice").canonicalFilePath());
    QCOMPARE(QString::fromUtf8(args.at(1)), caption);
    QCOMPARE(QString::fromUtf8(args.at(2)), text);
    // The user closes it and it goes.
    ZelkTestXServer::askToClose(shown.first().id);
    QVERIFY(QTest::qWaitFor([&] { return ZelkTestXServer::windowsNamed(caption).isEmpty(); }, ZelkTestHangMs));
}

ZELK_TEST_MAIN(TestTvdCrashHandler)
#include "tst_tvd_crashhandler.moc"
