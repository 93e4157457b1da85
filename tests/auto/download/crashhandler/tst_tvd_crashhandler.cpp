#include "Platform/PlatformRegistry.h"
#include "ZelkTestEnvironment.h"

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

ZELK_TEST_MAIN(TestTvdCrashHandler)
#include "tst_tvd_crashhandler.moc"
