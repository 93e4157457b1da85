#include "Base/ZelkConstants.h"
#include "Platform/PlatformRegistry.h"
#include "ZelkCrashDumpCheck.h"
#include "ZelkTestEnvironment.h"
#include "ZelkThreadFaults.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

class TestUpdateCrashDump : public QObject
{
    Q_OBJECT

private slots:
    void crashLeavesNamedDump_data();
    void crashLeavesNamedDump();
};

void TestUpdateCrashDump::crashLeavesNamedDump_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("nameVersion");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("frame");  // a function the backtrace must show
    QTest::addColumn<bool>("blocked");   // the parent starts it with SIGSEGV blocked
    QTest::newRow("no version") << QString() << "segv" << "0" << int(SIGSEGV) << "main" << false;
    QTest::newRow("version set") << "5.2.0.0" << "segv" << "5.2.0.0" << int(SIGSEGV) << "main" << false;
    QTest::newRow("abort") << "5.2.0.0" << "abort" << "5.2.0.0" << int(SIGABRT) << "main" << false;
    // Thrown by the updater's pure-call handler and caught by nothing.
    QTest::newRow("pure virtual call") << "5.2.0.0" << "pure-call" << "5.2.0.0" << int(SIGABRT) << "main" << false;
    QTest::newRow("version with separators") << "../x" << "segv" << ".._x" << int(SIGSEGV) << "main" << false;
    // Found by the allocator under its lock, with a second thread allocating.
    QTest::newRow("double free") << "5.2.0.0" << "double-free" << "5.2.0.0" << int(SIGABRT) << "main" << false;
    // Another thread holds the loader's lock: in a library's constructor,
    // or loading while the crashing thread holds the allocator's lock.
    for (const auto &scene : ZelkCrashDumpCheck::LoaderBusyScenes)
        QTest::newRow(scene.name) << "5.2.0.0" << QString(scene.mode) << "5.2.0.0" << scene.signal << "main" << false;
    QTest::newRow("started with SIGSEGV blocked") << "5.2.0.0" << "segv" << "5.2.0.0" << int(SIGSEGV) << "main" << true;
    QTest::newRow("overflow on a thread") << "5.2.0.0" << QString(ZelkOverflowOnThread) << "5.2.0.0" << int(SIGSEGV)
                                          << "recurse" << false;
    // Two threads fault: one whole dump, and the process ends as for one
    // crash. A race, so it runs several times.
    for (int run = 1; run <= 5; ++run) {
        QTest::addRow("two faults at once #%d", run)
            << "5.2.0.0" << QString(ZelkTwoFaultsAtOnce) << "5.2.0.0" << int(SIGSEGV) << "nullWrite" << false;
        QTest::addRow("the second while the first is handled #%d", run)
            << "5.2.0.0" << QString(ZelkSecondFaultDuringFirst) << "5.2.0.0" << int(SIGSEGV) << "nullWrite" << false;
        QTest::addRow("the second 5-30 ms later, a long map #%d", run)
            << "5.2.0.0" << QString(ZelkSecondFaultLater) << "5.2.0.0" << int(SIGSEGV) << "nullWrite" << false;
    }
}

void TestUpdateCrashDump::crashLeavesNamedDump()
{
    QFETCH(QString, version);
    QFETCH(QString, fault);
    QFETCH(QString, nameVersion);
    QFETCH(int, signal);
    QFETCH(QString, frame);
    QFETCH(bool, blocked);
#ifdef ZELK_SANITIZE
    if (fault.startsWith(QLatin1String("double-free")))
        QSKIP("the sanitizer's allocator reports the double free itself and exits; the crash never reaches the "
              "handler (the normal build runs this)");
#endif
    ZelkTestEnvironment env;
    if (!version.isEmpty())
        PlatformRegistry::setString(ZelkRegKeys::Root, QStringLiteral("Version"), version);

    QProcess p;
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
#ifdef ZELK_SANITIZE
    // The fault must reach the handler under test, not the sanitizer's
    // report-and-exit.
    pe.insert("ASAN_OPTIONS", pe.value("ASAN_OPTIONS") + ":handle_segv=0");
#endif
    // One arena for every thread: a thread that allocates waits for the
    // lock that the crashing thread holds.
    pe.insert("GLIBC_TUNABLES", "glibc.malloc.arena_max=1");
    p.setProcessEnvironment(pe);
    const QString program = qEnvironmentVariable("ZELK_UPDATE_CRASH_HELPER");
    if (blocked)
        p.start(qEnvironmentVariable("ZELK_CRASH_START"), {"--block", QString::number(SIGSEGV), program, fault});
    else
        p.start(program, {fault});
    QVERIFY2(p.waitForFinished(ZelkTestHangMs), "the crashed process does not end");
    QCOMPARE(p.readAllStandardOutput().trimmed(), QByteArray("installed"));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 128 + signal);
    // The updater's own handler threw, not the C++ runtime's default
    // ("pure virtual method called"), which no guard could catch.
    if (fault == QLatin1String("pure-call"))
        QVERIFY2(p.readAllStandardError().contains("std::invalid_argument"), "the pure call threw nothing");

    const QString folder = env.dataDir() + QStringLiteral("/Velmarch/Zelk/Dump");
    const QStringList dumps = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(dumps.size(), 1);
    char host[128] = {};
    ::gethostname(host, sizeof(host) - 1);
    const QRegularExpression name(QStringLiteral("^CN_%1_VekUpdate_%2_\\d{4}-\\d{2}-\\d{2} \\d{2}-\\d{2}-\\d{2}\\.dmp$")
                                      .arg(QRegularExpression::escape(QString::fromLocal8Bit(host)),
                                           QRegularExpression::escape(nameVersion)));
    QVERIFY2(name.match(dumps.first()).hasMatch(), qPrintable(dumps.first()));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(folder + QLatin1Char('/') + dumps.first()).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QFile dump(folder + QLatin1Char('/') + dumps.first());
    QVERIFY(dump.open(QIODevice::ReadOnly));
    const QByteArray text = dump.readAll();
    const QString whole = ZelkCrashDumpCheck::wholeDump(text, signal);
    QVERIFY2(whole.isEmpty(), qPrintable(whole));
    // Raw addresses and the module map lead into the crashed program.
    const QString resolved = ZelkCrashDumpCheck::frameResolvesInto(text, program, {frame});
    QVERIFY2(resolved.isEmpty(), qPrintable(resolved));
}

ZELK_TEST_MAIN(TestUpdateCrashDump)
#include "tst_updatecrashdump.moc"
