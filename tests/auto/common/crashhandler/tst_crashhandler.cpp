#include "Base/ZelkConstants.h"
#include "ZelkCrashDumpCheck.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestProcess.h"
#include "ZelkTestXServer.h"
#include "ZelkThreadFaults.h"

#include "Platform/PlatformRegistry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

class TestCrashHandler : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void crashLeavesDumpAndReporterCall_data();
    void crashLeavesDumpAndReporterCall();
    void dumpTimeHasTheZoneOfTheCrash();
    void reporterOnlyFromBesideTheExecutable_data();
    void reporterOnlyFromBesideTheExecutable();
    void reporterHoldsNothingOfTheProgram();
    void workerFaultIsNoCrash_data();
    void workerFaultIsNoCrash();
    void programHandlerOverLibrary();
    void faultInsideHandlerEndsProcess();
    void allocatorCrashEnds_data();
    void allocatorCrashEnds();
    void loaderBusyCrashEnds_data();
    void loaderBusyCrashEnds();
    void crashOnTwoThreads_data();
    void crashOnTwoThreads();
    void crashReachesHandler_data();
    void crashReachesHandler();
    void everyThreadHasAlternateStack();

private:
    // ReporterSignals: the reporter that notes its signal state;
    // ReporterStays: one that writes its pid into the calls log and stays.
    enum Reporter { ReporterOk, ReporterMissing, ReporterWritableByOthers, ReporterSignals, ReporterStays };
    QString makeInstall(Reporter reporter, const char *helperVariable = "ZELK_CRASH_HELPER");
    QStringList dumps() const;
    QStringList reporterCalls() const;
    // Empty when the helper in the install left one whole dump of signal
    // and started the reporter once, with that dump; else what is wrong.
    QString oneDumpOneReport(const QString &helper, int signal) const;
    QString dumpFolder() const { return m_env.dataDir() + QLatin1String("/Velmarch/Zelk/Dump"); }

    ZelkTestEnvironment m_env;
    QString m_callsLog;
    QString m_foreignMarker;
    int m_installs = 0;
};

void TestCrashHandler::init()
{
    QDir(dumpFolder()).removeRecursively();
    m_callsLog = m_env.path(QStringLiteral("reporter-calls-%1.log").arg(m_installs));
    m_env.setEnv("ZELK_CRASHREPORTER_LOG", QFile::encodeName(m_callsLog));
    m_foreignMarker = m_env.path(QStringLiteral("foreign-%1.log").arg(m_installs));
    m_env.setEnv("ZELK_FOREIGN_MARKER", QFile::encodeName(m_foreignMarker));
    PlatformRegistry::removeKey(ZelkRegKeys::Root);
}

QString TestCrashHandler::makeInstall(Reporter reporter, const char *helperVariable)
{
    const QString bin = m_env.path(QStringLiteral("install%1/Core/Bin").arg(++m_installs));
    QDir().mkpath(bin);
    const QString helper = bin + QLatin1String("/crash_helper");
    if (!QFile::copy(qEnvironmentVariable(helperVariable), helper))
        return QString();
    if (reporter == ReporterStays) {
        QFile r(bin + QLatin1String("/VekCrash"));
        if (!r.open(QIODevice::WriteOnly)
            || r.write("#!/bin/sh\necho $$ > \"$ZELK_CRASHREPORTER_LOG.part\"\n"
                       "mv \"$ZELK_CRASHREPORTER_LOG.part\" \"$ZELK_CRASHREPORTER_LOG\"\nexec sleep 600\n")
                   < 0)
            return QString();
        r.close();
        ::chmod(QFile::encodeName(r.fileName()).constData(), 0755);
    } else if (reporter != ReporterMissing) {
        const QString r = bin + QLatin1String("/VekCrash");
        const char *built = reporter == ReporterSignals ? "ZELK_SIGNAL_REPORTER" : "ZELK_CRASH_REPORTER";
        if (!QFile::copy(qEnvironmentVariable(built), r))
            return QString();
        ::chmod(QFile::encodeName(r).constData(), reporter == ReporterWritableByOthers ? 0777 : 0755);
    }
    return helper;
}

QStringList TestCrashHandler::dumps() const
{
    return QDir(dumpFolder()).entryList(QDir::Files | QDir::Hidden);
}

QStringList TestCrashHandler::reporterCalls() const
{
    QFile f(m_callsLog);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString TestCrashHandler::oneDumpOneReport(const QString &helper, int signal) const
{
    const QStringList files = dumps();
    if (files.size() != 1)
        return QStringLiteral("dumps: ") + files.join(QLatin1Char(','));
    const QString dump = dumpFolder() + QLatin1Char('/') + files.first();
    QFile f(dump);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the dump");
    const QString whole = ZelkCrashDumpCheck::wholeDump(f.readAll(), signal);
    if (!whole.isEmpty())
        return whole;
    // Every reporter the crash started has been started before the process
    // ended; once none runs, each has written its call.
    const QString bin = QFileInfo(helper).absolutePath();
    if (!ZelkCrashDumpCheck::waitUntilNotRunning(bin + QLatin1String("/VekCrash")))
        return QStringLiteral("the reporter does not end");
    const QStringList expected{QStringLiteral("/title:Vek"), QLatin1String("/exename:") + bin + "/Zelk",
                               QLatin1String("/dumpfile:") + dump, QStringLiteral("--")};
    if (reporterCalls() != expected)
        return QStringLiteral("reporter calls: ") + reporterCalls().join(QLatin1Char(' '));
    return QString();
}

void TestCrashHandler::crashLeavesDumpAndReporterCall_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("version");   // registry Version; "-" for absent
    QTest::addColumn<QString>("namePart");  // version part of the dump name

    QTest::newRow("null write") << "segv" << int(SIGSEGV) << "2.1.0.5" << "2.1.0.5";
    // A library loaded later takes SIGSEGV over; the handler comes back
    // on its own and the dump is still ours.
    QTest::newRow("handler replaced by a library, then back") << "replaced" << int(SIGSEGV) << "2.1.0.5" << "2.1.0.5";
    // Nothing but loading a deliverable installs the handler.
    QTest::newRow("installed as ZelkCommonFunc loads") << "load-commonfunc" << int(SIGSEGV) << "2.1.0.5" << "2.1.0.5";
    QTest::newRow("installed as the plug-in loads") << "load-plugin" << int(SIGSEGV) << "2.1.0.5" << "2.1.0.5";
    QTest::newRow("uncaught exception") << "abort" << int(SIGABRT) << "2.1.0.5" << "2.1.0.5";
    // Thrown by the program's pure-call handler and caught by nothing.
    QTest::newRow("pure virtual call") << "pure-call" << int(SIGABRT) << "2.1.0.5" << "2.1.0.5";
    // Where no exception may pass, the throw ends in std::terminate at once.
    QTest::newRow("pure virtual call in a destructor") << "pure-call-in-destructor" << int(SIGABRT) << "2.1.0.5"
                                                       << "2.1.0.5";
    QTest::newRow("raised fpe") << "fpe" << int(SIGFPE) << "2.1.0.5" << "2.1.0.5";
    QTest::newRow("no version") << "segv" << int(SIGSEGV) << "-" << "0";
    QTest::newRow("empty version") << "segv" << int(SIGSEGV) << "" << "0";
    QTest::newRow("version with path parts") << "segv" << int(SIGSEGV) << "../../x/y" << ".._.._x_y";
}

void TestCrashHandler::crashLeavesDumpAndReporterCall()
{
    QFETCH(QString, mode);
    QFETCH(int, signal);
    QFETCH(QString, version);
    QFETCH(QString, namePart);

    if (version != QLatin1String("-"))
        QVERIFY(PlatformRegistry::setString(ZelkRegKeys::Root, QStringLiteral("Version"), version));
    const QString helper = makeInstall(ReporterOk);
    QVERIFY(!helper.isEmpty());

    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ZelkTestProcess proc;
    QVERIFY(proc.start(helper, {mode}, QStringLiteral("ready")));
    QVERIFY(proc.waitForFinished(ZelkTestHangMs));
    QCOMPARE(proc.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(proc.process().exitCode(), 128 + signal);

    QVERIFY2(!QFile::exists(m_foreignMarker), "the foreign handler ran");
    QFileInfo folder(dumpFolder());
    QCOMPARE(int(folder.permissions() & 0x0fff) & 0x0077, 0); // nothing for group and others
    const QStringList files = dumps();
    QCOMPARE(files.size(), 1);
    const QString dump = dumpFolder() + QLatin1Char('/') + files.first();
    const QRegularExpression name(QStringLiteral("^Zelk_%1_(\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d)\\.dmp$")
                                      .arg(QRegularExpression::escape(namePart)));
    const auto m = name.match(files.first());
    QVERIFY2(m.hasMatch(), qPrintable(files.first()));
    const QDateTime stamp = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    QVERIFY(stamp >= before.addMSecs(-before.time().msec()) && stamp <= QDateTime::currentDateTime());

    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(dump).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QFile f(dump);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QVERIFY(text.startsWith(QStringLiteral("ZELKDUMP 1\nsignal %1\n").arg(signal)));
    for (const char *section : {"\nregisters\n", "\nbacktrace\n", "\nmaps\n", "\nend\n"})
        QVERIFY2(text.contains(QLatin1String(section)), section);
    if (signal == SIGSEGV)
        QVERIFY(text.contains(QLatin1String("\naddress 0x0\n")));

    // The reporter runs on its own after the program has gone.
    QTRY_VERIFY_WITH_TIMEOUT(reporterCalls().contains(QLatin1String("--")), ZelkTestHangMs);
    const QString bin = QFileInfo(helper).absolutePath();
    QCOMPARE(reporterCalls(), (QStringList{QStringLiteral("/title:Vek"), QLatin1String("/exename:") + bin + "/Zelk",
                                           QLatin1String("/dumpfile:") + dump, QStringLiteral("--")}));
}

void TestCrashHandler::dumpTimeHasTheZoneOfTheCrash()
{
    // Installed in UTC; the zone moves to UTC+5 before the crash.
    const QString helper = makeInstall(ReporterOk);
    QVERIFY(!helper.isEmpty());
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(5 * 3600 - 1);
    ZelkTestProcess proc;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC0"));
    proc.process().setProcessEnvironment(environment);
    QVERIFY(proc.start(helper, {QStringLiteral("zone")}, QStringLiteral("ready")));
    QVERIFY(proc.waitForFinished(ZelkTestHangMs));
    QCOMPARE(proc.process().exitCode(), 128 + SIGSEGV);
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(5 * 3600);

    const QStringList files = dumps();
    QCOMPARE(files.size(), 1);
    const QRegularExpression name(QStringLiteral("^Zelk_0_(\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d)\\.dmp$"));
    const auto m = name.match(files.first());
    QVERIFY2(m.hasMatch(), qPrintable(files.first()));
    QDateTime stamp = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    stamp.setTimeSpec(Qt::UTC);
    const QDateTime low = before.addMSecs(-before.time().msec());
    QVERIFY2(stamp >= low && stamp <= after,
             qPrintable(stamp.toString(Qt::ISODate) + " not in " + low.toString(Qt::ISODate) + " .. "
                        + after.toString(Qt::ISODate)));
}

void TestCrashHandler::reporterOnlyFromBesideTheExecutable_data()
{
    QTest::addColumn<int>("reporter");
    QTest::newRow("missing") << int(ReporterMissing);
    QTest::newRow("writable by others") << int(ReporterWritableByOthers);
}

void TestCrashHandler::reporterOnlyFromBesideTheExecutable()
{
    QFETCH(int, reporter);
    const QString helper = makeInstall(Reporter(reporter));
    QVERIFY(!helper.isEmpty());
    // A reporter elsewhere (on the path, in the working folder) is never run.
    QFile::remove(m_env.workDir() + "/VekCrash");
    QVERIFY(QFile::copy(qEnvironmentVariable("ZELK_CRASH_REPORTER"), m_env.workDir() + "/VekCrash"));
    ZelkTestProcess proc;
    proc.process().setWorkingDirectory(m_env.workDir());
    QVERIFY(proc.start(helper, {QStringLiteral("segv")}, QStringLiteral("ready")));
    QVERIFY(proc.waitForFinished(ZelkTestHangMs));
    QCOMPARE(proc.process().exitCode(), 128 + SIGSEGV);
    QCOMPARE(dumps().size(), 1);
    QVERIFY(!QFile::exists(m_callsLog));
}

// A program that holds a lock file and a listening socket, neither
// close-on-exec, crashes; while its reporter still runs, the program
// started again takes both.
void TestCrashHandler::reporterHoldsNothingOfTheProgram()
{
    const QString helper = makeInstall(ReporterStays);
    QVERIFY(!helper.isEmpty());
    const QString lock = m_env.path(QStringLiteral("program-%1.lock").arg(m_installs));
    ZelkTestProcess proc;
    QVERIFY(proc.start(helper, {QStringLiteral("hold"), lock}, QStringLiteral("ready")));
    QVERIFY(proc.waitForFinished(ZelkTestHangMs));
    QCOMPARE(proc.process().exitCode(), 128 + SIGSEGV);
    const QRegularExpression portLine(QStringLiteral("^port (\\d+)$"), QRegularExpression::MultilineOption);
    const auto m = portLine.match(QString::fromUtf8(proc.output()));
    QVERIFY2(m.hasMatch(), proc.output().constData());
    const quint16 port = quint16(m.captured(1).toUInt());

    QVERIFY(QTest::qWaitFor([&] { return !reporterCalls().isEmpty(); }, ZelkTestHangMs));
    const pid_t reporter = pid_t(reporterCalls().first().toInt());
    QVERIFY(reporter > 0);
    const auto endReporter = qScopeGuard([&] { ::kill(reporter, SIGKILL); });
    QCOMPARE(::kill(reporter, 0), 0);
    const QString held = ZelkCrashDumpCheck::takeLockAndPort(lock, port);
    QVERIFY2(held.isEmpty(), qPrintable(held));
    QCOMPARE(::kill(reporter, 0), 0); // taken while the reporter ran
}

void TestCrashHandler::workerFaultIsNoCrash_data()
{
    QTest::addColumn<bool>("linked");
    QTest::addColumn<QString>("mode");
    QTest::newRow("program alone") << false << "worker";
    // ZelkCommonFunc installed its handler before main; the guard set up in
    // the program still gets the fault: one fault dispatch for the process.
    QTest::newRow("program with ZelkCommonFunc") << true << "worker-late";
    // The program's pure-call handler throws; the worker's guard takes it.
    QTest::newRow("pure virtual call") << false << "pure-worker";
}

// The worker's fault becomes its crash record and the program goes on.
void TestCrashHandler::workerFaultIsNoCrash()
{
    QFETCH(bool, linked);
    QFETCH(QString, mode);
    const QString helper = makeInstall(ReporterOk, linked ? "ZELK_CRASH_HELPER_LINKED" : "ZELK_CRASH_HELPER");
    QVERIFY(!helper.isEmpty());
    ZelkTestProcess proc;
    QVERIFY(proc.start(helper, {mode}, QStringLiteral("ready")));
    QVERIFY(proc.waitForFinished(ZelkTestHangMs));
    QCOMPARE(proc.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(proc.process().exitCode(), 0);
    QVERIFY(dumps().isEmpty());
    QVERIFY(!QFile::exists(m_callsLog));
    const QString out = QString::fromUtf8(proc.output());
    const QRegularExpression record(QStringLiteral("^record \"%1\" \"className:\\w+ threadID:\\d+\"$")
                                        .arg(ZelkThreadCrashMessages::DuringRun),
                                    QRegularExpression::MultilineOption);
    QCOMPARE(out.count(record), 1);
    QVERIFY2(out.endsWith(QLatin1String("went on\n")), qPrintable(out));
}

void TestCrashHandler::programHandlerOverLibrary()
{
    // The library's handler is kept, yet the program's own replaces it (a
    // later library's is refused), and stays after the keeping thread ran.
    const QString helper = makeInstall(ReporterOk, "ZELK_CRASH_HELPER_LINKED");
    QVERIFY(!helper.isEmpty());
    ZelkTestProcess proc;
    QVERIFY(proc.start(helper, {QStringLiteral("program-over-library")}, QStringLiteral("ready")));
    QVERIFY(proc.waitForFinished(ZelkTestHangMs));
    QCOMPARE(proc.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(proc.process().exitCode(), 42);
    QVERIFY(dumps().isEmpty());
}

void TestCrashHandler::faultInsideHandlerEndsProcess()
{
#ifdef ZELK_SANITIZE
    QSKIP("the handler before ours is the sanitizer's, which reports the second fault and exits instead of the "
          "default action");
#endif
    const QString helper = makeInstall(ReporterOk);
    ZelkTestProcess proc;
    QVERIFY(proc.start(helper, {QStringLiteral("handler-fault")}, QStringLiteral("ready")));
    // Ends instead of hanging or looping in the handler: killed by the signal.
    QVERIFY(proc.waitForFinished(ZelkTestHangMs));
    QCOMPARE(proc.process().exitStatus(), QProcess::CrashExit);
    QVERIFY(!QFile::exists(m_callsLog));
}

void TestCrashHandler::allocatorCrashEnds_data()
{
    QTest::addColumn<int>("reporter");
    QTest::addColumn<bool>("display");
    QTest::newRow("reporter, display") << int(ReporterOk) << true;
    QTest::newRow("reporter, no display") << int(ReporterOk) << false;
    QTest::newRow("no reporter, display") << int(ReporterMissing) << true;
    QTest::newRow("no reporter, no display") << int(ReporterMissing) << false;
}

// A double free that the allocator finds while it holds its lock, with a
// second thread allocating: the process still ends at once with its dump,
// and the reporter runs where there is one. Starting it must not wait for a
// lock the crashing thread holds.
void TestCrashHandler::allocatorCrashEnds()
{
#ifdef ZELK_SANITIZE
    QSKIP("the sanitizer's allocator reports the double free itself and exits; the crash never reaches the "
          "handler (the normal build runs this)");
#endif
    QFETCH(int, reporter);
    QFETCH(bool, display);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    ZelkTestXServer server;
    if (display) {
        const QByteArray name = server.start();
        QVERIFY2(!name.isEmpty(), "Xvfb did not start");
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(name));
    }
    const QString helper = makeInstall(Reporter(reporter));
    QVERIFY(!helper.isEmpty());
    ZelkTestProcess proc;
    proc.process().setProcessEnvironment(environment);
    QVERIFY(proc.start(helper, {QStringLiteral("double-free")}, QStringLiteral("ready")));
    QVERIFY2(proc.waitForFinished(ZelkTestHangMs), "the crashed process does not end");
    QCOMPARE(proc.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(proc.process().exitCode(), 128 + SIGABRT);
    const QStringList files = dumps();
    QCOMPARE(files.size(), 1);
    const QString dump = dumpFolder() + QLatin1Char('/') + files.first();
    QFile f(dump);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().startsWith(QStringLiteral("ZELKDUMP 1\nsignal %1\n").arg(SIGABRT).toLatin1()));
    if (reporter == ReporterMissing) {
        QVERIFY(!QFile::exists(m_callsLog));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(reporterCalls().contains(QLatin1String("--")), ZelkTestHangMs);
    const QString bin = QFileInfo(helper).absolutePath();
    QCOMPARE(reporterCalls(), (QStringList{QStringLiteral("/title:Vek"), QLatin1String("/exename:") + bin + "/Zelk",
                                           QLatin1String("/dumpfile:") + dump, QStringLiteral("--")}));
}

void TestCrashHandler::loaderBusyCrashEnds_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("reporter");
    QTest::addColumn<bool>("display");
    for (const auto &scene : ZelkCrashDumpCheck::LoaderBusyScenes) {
        for (bool reporter : {true, false}) {
            for (bool display : {true, false})
                QTest::addRow("%s; %s, %s", scene.name, reporter ? "reporter" : "no reporter",
                              display ? "display" : "no display")
                    << scene.mode << scene.signal << reporter << display;
        }
    }
}

// A crash while another thread holds the loader's lock (in a library's
// constructor, or loading while the crashing thread holds the allocator's
// lock): the process still ends with its dump, whose raw addresses and
// module map lead into the crashed program, and the reporter starts with
// no signal blocked, ignored or caught.
void TestCrashHandler::loaderBusyCrashEnds()
{
    QFETCH(QString, mode);
    QFETCH(int, signal);
    QFETCH(bool, reporter);
    QFETCH(bool, display);
#ifdef ZELK_SANITIZE
    if (signal == SIGABRT)
        QSKIP("the sanitizer's allocator reports the double free itself and exits; the crash never reaches the "
              "handler (the normal build runs this)");
#endif
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    ZelkTestXServer server;
    if (display) {
        const QByteArray name = server.start();
        QVERIFY2(!name.isEmpty(), "Xvfb did not start");
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(name));
    }
    const QString report = m_env.path(QStringLiteral("signals-%1.txt").arg(m_installs));
    environment.insert(QStringLiteral("ZELK_SIGNAL_REPORT"), report);
    // One arena for every thread: the loading thread waits for the lock
    // that the crashing thread holds.
    environment.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.arena_max=1"));
    const QString helper = makeInstall(reporter ? ReporterSignals : ReporterMissing);
    QVERIFY(!helper.isEmpty());
    ZelkTestProcess proc;
    proc.process().setProcessEnvironment(environment);
    QVERIFY(proc.start(helper, {mode}, QStringLiteral("ready")));
    QVERIFY2(proc.waitForFinished(ZelkTestHangMs), "the crashed process does not end");
    QCOMPARE(proc.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(proc.process().exitCode(), 128 + signal);

    const QStringList files = dumps();
    QCOMPARE(files.size(), 1);
    const QString dump = dumpFolder() + QLatin1Char('/') + files.first();
    QFile f(dump);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.startsWith(QStringLiteral("ZELKDUMP 1\nsignal %1\n").arg(signal).toLatin1()));
    QVERIFY(text.endsWith("\nend\n"));
    const QString resolved = ZelkCrashDumpCheck::frameResolvesInto(text, helper, {QStringLiteral("main")});
    QVERIFY2(resolved.isEmpty(), qPrintable(resolved));

    if (!reporter) {
        QVERIFY(!QFile::exists(report));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(report), ZelkTestHangMs);
    QFile noted(report);
    QVERIFY(noted.open(QIODevice::ReadOnly));
    const QByteArray status = noted.readAll();
    const QString signalState = ZelkCrashDumpCheck::signalStateClear(status);
    QVERIFY2(signalState.isEmpty(), qPrintable(signalState));
    const QString bin = QFileInfo(helper).absolutePath();
    QCOMPARE(QString::fromUtf8(status).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(3),
             (QStringList{QStringLiteral("/title:Vek"), QLatin1String("/exename:") + bin + "/Zelk",
                          QLatin1String("/dumpfile:") + dump}));
}

void TestCrashHandler::crashOnTwoThreads_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("both at once") << QString(ZelkTwoFaultsAtOnce);
    QTest::newRow("the second while the first is handled") << QString(ZelkSecondFaultDuringFirst);
    QTest::newRow("the second 5-30 ms later, a long map") << QString(ZelkSecondFaultLater);
}

// Two threads fault: the first writes one whole dump, starts the reporter
// once and ends the process as a single crash would; the second waits. A
// race, so each case runs several times.
void TestCrashHandler::crashOnTwoThreads()
{
    QFETCH(QString, mode);
    const QString helper = makeInstall(ReporterOk);
    QVERIFY(!helper.isEmpty());
    for (int run = 0; run < 5; ++run) {
        QDir(dumpFolder()).removeRecursively();
        QFile::remove(m_callsLog);
        ZelkTestProcess proc;
        QVERIFY(proc.start(helper, {mode}, QStringLiteral("ready")));
        QVERIFY2(proc.waitForFinished(ZelkTestHangMs), "the crashed process does not end");
        QCOMPARE(proc.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(proc.process().exitCode(), 128 + SIGSEGV);
        const QString wrong = oneDumpOneReport(helper, SIGSEGV);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("run %1: %2").arg(run).arg(wrong)));
    }
}

void TestCrashHandler::crashReachesHandler_data()
{
    QTest::addColumn<bool>("blocked"); // the parent starts it with SIGSEGV blocked
    QTest::addColumn<QString>("mode");
    QTest::newRow("started with SIGSEGV blocked") << true << "segv";
    QTest::newRow("overflow on a thread of the program") << false << QString(ZelkOverflowOnThread);
    QTest::newRow("started blocked, overflow on a thread") << true << QString(ZelkOverflowOnThread);
}

// Crashes that once took the default action before the handler saw them:
// a signal the parent left blocked, and a stack overflow off the main
// thread.
void TestCrashHandler::crashReachesHandler()
{
    QFETCH(bool, blocked);
    QFETCH(QString, mode);
    const QString helper = makeInstall(ReporterOk);
    QVERIFY(!helper.isEmpty());
    ZelkTestProcess proc;
    QStringList arguments{helper, mode};
    if (blocked)
        arguments = QStringList{QStringLiteral("--block"), QString::number(SIGSEGV)} + arguments;
    QVERIFY(proc.start(qEnvironmentVariable("ZELK_CRASH_START"), arguments, QStringLiteral("ready")));
    QVERIFY2(proc.waitForFinished(ZelkTestHangMs), "the crashed process does not end");
    QCOMPARE(proc.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(proc.process().exitCode(), 128 + SIGSEGV);
    const QString wrong = oneDumpOneReport(helper, SIGSEGV);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// Threads that nothing of ours creates directly (the X event thread, the
// handler keeper's thread, a QThread, a std::thread) have an alternate
// signal stack too, as a stack overflow on them needs.
void TestCrashHandler::everyThreadHasAlternateStack()
{
    ZelkTestXServer server;
    const QByteArray display = server.start();
    QVERIFY2(!display.isEmpty(), "Xvfb did not start");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const QString helper = makeInstall(ReporterOk);
    QVERIFY(!helper.isEmpty());
    ZelkTestProcess proc;
    proc.process().setProcessEnvironment(environment);
    QVERIFY(proc.start(helper, {QStringLiteral("alt-stacks")}, QStringLiteral("ready")));
    QVERIFY(proc.waitForFinished(ZelkTestHangMs));
    QCOMPARE(proc.process().exitCode(), 0);
    const QString out = QString::fromUtf8(proc.output());
    const auto counted = QRegularExpression(QStringLiteral("threads (\\d+) without (-?\\d+)")).match(out);
    QVERIFY2(counted.hasMatch(), qPrintable(out));
    QVERIFY2(counted.captured(2) == QLatin1String("0"), qPrintable(out));
    QVERIFY2(out.contains(QLatin1String(" skipped 0\n")), qPrintable(out));
    for (const char *name : {"QXcbEventQueue", "ZelkFaultKeep"})
        QVERIFY2(out.contains(QLatin1String("thread ") + QLatin1String(name) + QLatin1Char('\n')), qPrintable(out));
    QVERIFY(counted.captured(1).toInt() >= 5);
}

ZELK_TEST_MAIN(TestCrashHandler)
#include "tst_crashhandler.moc"
