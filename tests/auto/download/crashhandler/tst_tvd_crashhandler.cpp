#include "Platform/PlatformRegistry.h"
#include "ZelkCrashDumpCheck.h"
#include "ZelkHeldPort.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestXServer.h"
#include "ZelkThreadFaults.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHostInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString WorkbenchKey = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Velmarch\\Vek");
const QString NoticeCaption = QStringLiteral("提示");
const QString NoticeText = QStringLiteral("Vek运行中遇到了错误，您需要重新启动程序！");

// The workbench below root: its start program's folder "bench", named in
// the registry, with the file VekCrash there when reporter is not empty.
bool makeWorkbench(const QString &root, const QByteArray &reporter)
{
    if (!QDir().mkpath(root + "/bench"))
        return false;
    if (!reporter.isEmpty()) {
        QFile file(root + "/bench/VekCrash");
        if (!file.open(QIODevice::WriteOnly) || file.write(reporter) != reporter.size())
            return false;
        file.close();
        if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
    }
    return PlatformRegistry::setString(WorkbenchKey, "StartPath",
                                       QDir::toNativeSeparators(root + "/bench/VekStart.exe").replace('/', '\\'));
}

// A reporter that notes its arguments, one a line, in the file note.
QByteArray notingReporter(const QString &note)
{
    return QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part' && mv '%1.part' '%1'\n").arg(note).toUtf8();
}

// A reporter that appends its arguments as one line to the file note, for
// as many times as it is started.
QByteArray countingReporter(const QString &note)
{
    return QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\n").arg(note).toUtf8();
}

// The arguments the reporter noted, once it has run (bounded wait).
QStringList reporterArguments(const QString &note)
{
    QDeadlineTimer deadline(ZelkTestHangMs);
    while (!QFile::exists(note) && !deadline.hasExpired())
        QThread::msleep(20);
    QFile file(note);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The user's per-user dump folder below dataHome, closed to others.
bool makeDumpFolder(const QString &dataHome)
{
    const QString dumps = dataHome + "/Velmarch/Vek/Dump";
    return QDir().mkpath(dumps) && QFile::setPermissions(dumps, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QProcessEnvironment helperEnvironment(const QString &dataHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", dataHome);
    // A download's first report (and its callback) comes soon.
    env.insert("ZELK_TVD_REPORT_MS", "50");
#ifdef ZELK_SANITIZE
    // The fault must reach the handler under test and whatever was there
    // before it, not the sanitizer's report-and-exit.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":handle_segv=0");
#endif
    return env;
}

// A reporter that stays, as one that shows its own window does: it writes
// its pid into the file note and sleeps.
QByteArray stayingReporter(const QString &note)
{
    return QStringLiteral("#!/bin/sh\necho $$ > '%1.part' && mv '%1.part' '%1'\nexec sleep 600\n").arg(note).toUtf8();
}

// The processes whose environment holds entry ("NAME=value"), zombies aside.
QList<pid_t> processesWithEnvironment(const QByteArray &entry)
{
    QList<pid_t> found;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!pid.at(0).isDigit() || !environment.open(QIODevice::ReadOnly))
            continue;
        if (environment.readAll().split('\0').contains(entry))
            found.append(pid_t(pid.toInt()));
    }
    return found;
}

// A loopback TCP listener that never accepts: the kernel completes the
// connection, and nothing ever answers, as a frozen X server does.
class FrozenDisplay
{
public:
    FrozenDisplay()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::listen(m_fd, 4) == 0 && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~FrozenDisplay()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Its name for DISPLAY; empty when it could not listen.
    QByteArray name() const { return m_port > 6000 ? "127.0.0.1:" + QByteArray::number(m_port - 6000) : QByteArray(); }
    // Whether a connection is waiting to be accepted.
    bool connected() const
    {
        struct pollfd ready = {m_fd, POLLIN, 0};
        return ::poll(&ready, 1, 0) == 1;
    }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

// As on a desktop, whatever platform this test uses: a box shows on the
// test's $DISPLAY, or there is no display at all.
QProcessEnvironment desktopHelperEnvironment(const QString &dataHome, bool display)
{
    QProcessEnvironment env = helperEnvironment(dataHome);
    env.remove("QT_QPA_PLATFORM");
    if (!display)
        env.remove("DISPLAY");
    return env;
}

// The box with the caption and text of a crash, run from the program
// beside the library; the user closes it and it goes. With crashSignal,
// the box runs with that signal neither blocked nor ignored.
void checkAndCloseNotice(int crashSignal = 0)
{
    QVector<ZelkTestXServer::NamedWindow> shown;
    QVERIFY(QTest::qWaitFor([&] { return !(shown = ZelkTestXServer::windowsNamed(NoticeCaption)).isEmpty(); },
                            ZelkTestHangMs));
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(shown.first().pid));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    const QList<QByteArray> args = cmdline.readAll().split('\0');
    QVERIFY(args.size() >= 3);
    if (crashSignal) {
        QFile statusFile(QStringLiteral("/proc/%1/status").arg(shown.first().pid));
        QVERIFY(statusFile.open(QIODevice::ReadOnly));
        const QByteArray status = statusFile.readAll();
        bool blkFound = false;
        bool ignFound = false;
        const quint64 blocked = ZelkCrashDumpCheck::statusMask(status, "SigBlk", &blkFound);
        const quint64 ignored = ZelkCrashDumpCheck::statusMask(status, "SigIgn", &ignFound);
        QVERIFY(blkFound && ignFound);
        QCOMPARE(blocked & ZelkCrashDumpCheck::signalBit(crashSignal), quint64(0));
        QCOMPARE(ignored, quint64(0));
    }
    QCOMPARE(QFileInfo(QString::fromLocal8Bit(args.at(0))).canonicalFilePath(),
             QFileInfo(QFileInfo(qEnvironmentVariable("TVD_LIBRARY")).dir(), "TvCrashNotice").canonicalFilePath());
    QCOMPARE(QString::fromUtf8(args.at(1)), NoticeCaption);
    QCOMPARE(QString::fromUtf8(args.at(2)), NoticeText);
    ZelkTestXServer::askToClose(shown.first().id);
    QVERIFY(QTest::qWaitFor([&] { return ZelkTestXServer::windowsNamed(NoticeCaption).isEmpty(); }, ZelkTestHangMs));
}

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
    void startedProgramHoldsNothingOfTheHost_data();
    void startedProgramHoldsNothingOfTheHost();
    void allocatorCrashEnds_data();
    void allocatorCrashEnds();
    void loaderBusyCrashEnds_data();
    void loaderBusyCrashEnds();
    void crashEndsWithOneDump_data();
    void crashEndsWithOneDump();
    void libraryThreadsTakeFaults_data();
    void libraryThreadsTakeFaults();
    void noticeIntoStandardError_data();
    void noticeIntoStandardError();
    void noticeLandsInNoFileOfTheLibrary();
    void pureVirtualCall_data();
    void pureVirtualCall();
    void pureCallHandlerStaysInside_data();
    void pureCallHandlerStaysInside();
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
    QVERIFY(dumpFolder ? makeDumpFolder(data) : QDir().mkpath(data));
    // The workbench: its start program and, beside it, a reporter that
    // notes its arguments.
    const QString reporterOut = dir.path() + "/reporter.txt";
    QVERIFY(makeWorkbench(dir.path(), notingReporter(reporterOut)));
    QVERIFY(PlatformRegistry::setString(WorkbenchKey, "Version", version));

    QProcess helper;
    helper.setProcessEnvironment(helperEnvironment(data));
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

    // The reporter runs on its own.
    QCOMPARE(reporterArguments(reporterOut),
             (QStringList{"/title:Vek", "/exename:" + QFileInfo(program).canonicalFilePath(), "/dumpfile:" + dumpPath}));
}

void TestTvdCrashHandler::reporterNotStarted_data()
{
    QTest::addColumn<QByteArray>("reporter"); // the file VekCrash; empty: none
    QTest::addColumn<QString>("display");     // "server" (Xvfb), "none", "unreachable", "frozen"
    QTest::addColumn<QString>("notice");      // the box program: "built", "missing", "ends at once"
    QTest::addColumn<bool>("box");            // else the line on standard error
    QTest::newRow("no reporter: the box") << QByteArray() << "server" << "built" << true;
    QTest::newRow("a reporter that will not run: the box") << QByteArray("not a program\n") << "server" << "built"
                                                           << true;
    QTest::newRow("no display: the line") << QByteArray() << "none" << "built" << false;
    QTest::newRow("a display that cannot be reached: the line") << QByteArray() << "unreachable" << "built" << false;
    QTest::newRow("a display that never answers: the line") << QByteArray() << "frozen" << "built" << false;
    QTest::newRow("no box program: the line") << QByteArray() << "server" << "missing" << false;
    QTest::newRow("a box program that ends without showing the box: the line")
        << QByteArray() << "server" << "ends at once" << false;
}

// A crash whose reporter cannot be started tells the user: in a box from
// the program beside the library, on an X server of the test's own, or,
// when no box shows, in the line on standard error; once, and nothing of
// it is left running.
void TestTvdCrashHandler::reporterNotStarted()
{
    QFETCH(QByteArray, reporter);
    QFETCH(QString, display);
    QFETCH(QString, notice);
    QFETCH(bool, box);

    ZelkTestXServer server;
    const QByteArray name = server.start();
    QVERIFY2(!name.isEmpty(), "Xvfb did not start");
    ZelkTestEnvironment env;
    env.setEnv("DISPLAY", name);
    // A display on a loopback port that nobody can listen on while it is held.
    ZelkHeldPort unreachable;
    if (display == "unreachable") {
        QVERIFY(unreachable.port() > 6000);
        env.setEnv("DISPLAY", "127.0.0.1:" + QByteArray::number(unreachable.port() - 6000));
    }
    FrozenDisplay frozen;
    if (display == "frozen") {
        QVERIFY(!frozen.name().isEmpty());
        env.setEnv("DISPLAY", frozen.name());
    }

    QTemporaryDir dir;
    const QString dumps = dir.path() + "/data/Velmarch/Vek/Dump";
    QVERIFY(makeDumpFolder(dir.path() + "/data"));
    QVERIFY(makeWorkbench(dir.path(), reporter));
    // The library where the box program beside it is missing or another.
    QString library = qEnvironmentVariable("TVD_LIBRARY");
    const QString ran = dir.path() + "/notice-ran";
    if (notice != "built") {
        QVERIFY(QDir().mkpath(dir.path() + "/lib"));
        const QString copy = dir.path() + "/lib/" + QFileInfo(library).fileName();
        QVERIFY(QFile::copy(library, copy));
        library = copy;
    }
    if (notice == "ends at once") {
        QFile program(dir.path() + "/lib/TvCrashNotice");
        QVERIFY(program.open(QIODevice::WriteOnly));
        QVERIFY(program.write(QStringLiteral("#!/bin/sh\ntouch '%1'\nexit 0\n").arg(ran).toUtf8()) > 0);
        program.close();
        QVERIFY(program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // Every process the crash starts carries the helper's environment.
    const QByteArray ours = "XDG_DATA_HOME=" + QFile::encodeName(dir.path() + "/data");
    const auto endLeftovers = qScopeGuard([&] {
        for (pid_t pid : processesWithEnvironment(ours))
            ::kill(pid, SIGKILL);
    });
    QProcess helper;
    helper.setWorkingDirectory(dir.path());
    helper.setProcessEnvironment(desktopHelperEnvironment(dir.path() + "/data", display != "none"));
    helper.start(qEnvironmentVariable("TVD_CRASH_HELPER"), {library, "segv"});
    QVERIFY(helper.waitForFinished(ZelkTestHangMs));
    QCOMPARE(helper.exitCode(), 128 + SIGSEGV);
    QCOMPARE(QDir(dumps).entryList(QDir::Files).size(), 1);
    const QString errors = QString::fromUtf8(helper.readAllStandardError());
    QVERIFY2(errors.contains(NoticeText) == !box, qPrintable(errors));
    if (notice == "ends at once")
        QVERIFY(QFile::exists(ran));
    if (display == "frozen")
        QVERIFY2(frozen.connected(), "the box program never tried the display");
    if (box)
        checkAndCloseNotice();
    // The box program has ended by the end of the crashed process's wait
    // (or once its box is closed): no box shows after the line.
    QVERIFY2(QTest::qWaitFor([&] { return processesWithEnvironment(ours).isEmpty(); }, 10000),
             "a program the crash started is still running");
}

void TestTvdCrashHandler::startedProgramHoldsNothingOfTheHost_data()
{
    QTest::addColumn<bool>("reporter"); // else no reporter: the box
    QTest::newRow("the box") << false;
    QTest::newRow("the reporter") << true;
}

// A host that holds a lock file and a listening socket, neither
// close-on-exec, crashes; while the program its crash started still runs
// (the box on the screen, the reporter at work), the host started again
// takes both.
void TestTvdCrashHandler::startedProgramHoldsNothingOfTheHost()
{
    QFETCH(bool, reporter);

    ZelkTestXServer server;
    const QByteArray name = server.start();
    QVERIFY2(!name.isEmpty(), "Xvfb did not start");
    ZelkTestEnvironment env;
    env.setEnv("DISPLAY", name);
    QTemporaryDir dir;
    QVERIFY(makeDumpFolder(dir.path() + "/data"));
    const QString reporterPid = dir.path() + "/reporter.pid";
    QVERIFY(makeWorkbench(dir.path(), reporter ? stayingReporter(reporterPid) : QByteArray()));
    const QByteArray ours = "XDG_DATA_HOME=" + QFile::encodeName(dir.path() + "/data");
    const auto endLeftovers = qScopeGuard([&] {
        for (pid_t pid : processesWithEnvironment(ours))
            ::kill(pid, SIGKILL);
    });

    const QString lock = dir.path() + "/host.lock";
    QProcess helper;
    helper.setProcessEnvironment(desktopHelperEnvironment(dir.path() + "/data", true));
    helper.start(qEnvironmentVariable("TVD_CRASH_HELPER"), {qEnvironmentVariable("TVD_LIBRARY"), "hold", lock});
    QVERIFY(helper.waitForFinished(ZelkTestHangMs));
    QCOMPARE(helper.exitCode(), 128 + SIGSEGV);
    const QByteArray out = helper.readAllStandardOutput();
    QVERIFY2(out.startsWith("port "), out.constData());
    const quint16 port = quint16(out.mid(5).trimmed().toUInt());
    QVERIFY(port > 0);

    pid_t started = 0;
    if (reporter) {
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(reporterPid); }, ZelkTestHangMs));
        QFile file(reporterPid);
        QVERIFY(file.open(QIODevice::ReadOnly));
        started = pid_t(file.readAll().trimmed().toInt());
    } else {
        QVector<ZelkTestXServer::NamedWindow> shown;
        QVERIFY(QTest::qWaitFor([&] { return !(shown = ZelkTestXServer::windowsNamed(NoticeCaption)).isEmpty(); },
                                ZelkTestHangMs));
        started = pid_t(shown.first().pid);
    }
    QVERIFY(started > 0);
    QVERIFY(processesWithEnvironment(ours).contains(started));
    const QString held = ZelkCrashDumpCheck::takeLockAndPort(lock, port);
    QVERIFY2(held.isEmpty(), qPrintable(held));
    // Still there: the host was taken again while it ran.
    QVERIFY(processesWithEnvironment(ours).contains(started));
    if (reporter)
        ::kill(started, SIGKILL);
    else
        checkAndCloseNotice();
}

void TestTvdCrashHandler::allocatorCrashEnds_data()
{
    QTest::addColumn<bool>("reporter");
    QTest::addColumn<bool>("display");
    QTest::newRow("reporter, display") << true << true;
    QTest::newRow("reporter, no display") << true << false;
    QTest::newRow("no reporter, display: the box") << false << true;
    QTest::newRow("no reporter, no display: the line") << false << false;
}

// A double free that the allocator finds while it holds its lock, in a host
// with a second thread that allocates: the process still ends at once, with
// its dump and the reporter or the notice. Starting them must not wait for
// a lock the crashing thread holds.
void TestTvdCrashHandler::allocatorCrashEnds()
{
#ifdef ZELK_SANITIZE
    QSKIP("the sanitizer's allocator reports the double free itself and exits; the crash never reaches the "
          "handler (the normal build runs this)");
#endif
    QFETCH(bool, reporter);
    QFETCH(bool, display);

    ZelkTestXServer server;
    ZelkTestEnvironment env;
    if (display) {
        const QByteArray name = server.start();
        QVERIFY2(!name.isEmpty(), "Xvfb did not start");
        env.setEnv("DISPLAY", name);
    }
    QTemporaryDir dir;
    const QString dumps = dir.path() + "/data/Velmarch/Vek/Dump";
    QVERIFY(makeDumpFolder(dir.path() + "/data"));
    const QString reporterOut = dir.path() + "/reporter.txt";
    QVERIFY(makeWorkbench(dir.path(), reporter ? notingReporter(reporterOut) : QByteArray()));

    QProcess helper;
    helper.setProcessEnvironment(desktopHelperEnvironment(dir.path() + "/data", display));
    const QString program = qEnvironmentVariable("TVD_CRASH_HELPER");
    helper.start(program, {qEnvironmentVariable("TVD_LIBRARY"), "double-free"});
    QVERIFY2(helper.waitForFinished(ZelkTestHangMs), "the crashed process does not end");
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 128 + SIGABRT);
    const QStringList files = QDir(dumps).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QFile dump(dumps + "/" + files.first());
    QVERIFY(dump.open(QIODevice::ReadOnly));
    QVERIFY(dump.readAll().contains(QStringLiteral("\nsignal %1\n").arg(SIGABRT).toLatin1()));

    const QString errors = QString::fromUtf8(helper.readAllStandardError());
    QCOMPARE(errors.contains(NoticeText), !reporter && !display);
    if (reporter)
        QCOMPARE(reporterArguments(reporterOut), (QStringList{"/title:Vek", "/exename:" + QFileInfo(program).canonicalFilePath(),
                                                              "/dumpfile:" + dumps + "/" + files.first()}));
    else if (display)
        checkAndCloseNotice();
}

void TestTvdCrashHandler::loaderBusyCrashEnds_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("reporter");
    QTest::addColumn<bool>("display");
    for (const auto &scene : ZelkCrashDumpCheck::LoaderBusyScenes) {
        QTest::addRow("%s; reporter, display", scene.name) << scene.mode << scene.signal << true << true;
        QTest::addRow("%s; reporter, no display", scene.name) << scene.mode << scene.signal << true << false;
        QTest::addRow("%s; no reporter, display: the box", scene.name) << scene.mode << scene.signal << false << true;
        QTest::addRow("%s; no reporter, no display: the line", scene.name)
            << scene.mode << scene.signal << false << false;
    }
}

// A crash while another thread holds the loader's lock (in a library's
// constructor, or loading while the crashing thread holds the allocator's
// lock): the process still ends with its dump, whose raw addresses and
// module map lead into the crashed program, and the reporter or the box
// starts with the crash signal neither blocked nor ignored.
void TestTvdCrashHandler::loaderBusyCrashEnds()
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

    ZelkTestXServer server;
    ZelkTestEnvironment env;
    if (display) {
        const QByteArray name = server.start();
        QVERIFY2(!name.isEmpty(), "Xvfb did not start");
        env.setEnv("DISPLAY", name);
    }
    QTemporaryDir dir;
    const QString dumps = dir.path() + "/data/Velmarch/Vek/Dump";
    QVERIFY(makeDumpFolder(dir.path() + "/data"));
    QByteArray reporterProgram;
    if (reporter) {
        QFile built(qEnvironmentVariable("ZELK_SIGNAL_REPORTER"));
        QVERIFY(built.open(QIODevice::ReadOnly));
        reporterProgram = built.readAll();
    }
    QVERIFY(makeWorkbench(dir.path(), reporterProgram));
    const QString report = dir.path() + "/reporter.txt";

    QProcess helper;
    QProcessEnvironment helperEnv = desktopHelperEnvironment(dir.path() + "/data", display);
    helperEnv.insert("ZELK_SIGNAL_REPORT", report);
    // One arena for every thread: the loading thread waits for the lock
    // that the crashing thread holds.
    helperEnv.insert("GLIBC_TUNABLES", "glibc.malloc.arena_max=1");
    helper.setProcessEnvironment(helperEnv);
    const QString program = qEnvironmentVariable("TVD_CRASH_HELPER");
    helper.start(program, {qEnvironmentVariable("TVD_LIBRARY"), mode});
    QVERIFY2(helper.waitForFinished(ZelkTestHangMs), "the crashed process does not end");
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 128 + signal);

    const QStringList files = QDir(dumps).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    const QString dumpPath = dumps + "/" + files.first();
    QFile dump(dumpPath);
    QVERIFY(dump.open(QIODevice::ReadOnly));
    const QByteArray text = dump.readAll();
    QVERIFY(text.contains(QStringLiteral("\nsignal %1\n").arg(signal).toLatin1()));
    QVERIFY(text.endsWith("\nend\n"));
    const QString resolved = ZelkCrashDumpCheck::frameResolvesInto(text, program, {"main"});
    QVERIFY2(resolved.isEmpty(), qPrintable(resolved));

    const QString errors = QString::fromUtf8(helper.readAllStandardError());
    QCOMPARE(errors.contains(NoticeText), !reporter && !display);
    if (reporter) {
        QStringList lines = reporterArguments(report);
        QCOMPARE(lines.mid(3), (QStringList{"/title:Vek", "/exename:" + QFileInfo(program).canonicalFilePath(),
                                            "/dumpfile:" + dumpPath}));
        const QString signalState = ZelkCrashDumpCheck::signalStateClear(lines.mid(0, 3).join('\n').toLatin1());
        QVERIFY2(signalState.isEmpty(), qPrintable(signalState));
    } else if (display) {
        checkAndCloseNotice(signal);
    }
}

void TestTvdCrashHandler::crashEndsWithOneDump_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("blocked"); // the host starts with SIGSEGV blocked
    QTest::addColumn<int>("runs");     // races run several times
    QTest::newRow("two faults at once") << QString(ZelkTwoFaultsAtOnce) << false << 5;
    QTest::newRow("the second while the first is handled") << QString(ZelkSecondFaultDuringFirst) << false << 5;
    QTest::newRow("the second 5-30 ms later, a long map") << QString(ZelkSecondFaultLater) << false << 5;
    QTest::newRow("started with SIGSEGV blocked") << "segv" << true << 1;
    // The library's threads unblock what its handler takes, also when the
    // host thread that starts them has it blocked.
    QTest::newRow("started with SIGSEGV blocked, a fault on a library thread started by an earlier host thread")
        << "fault-in-callback" << true << 1;
}

// One whole dump, the reporter started once and the crash's own end,
// whatever other threads fault meanwhile and whatever mask the host had.
void TestTvdCrashHandler::crashEndsWithOneDump()
{
    QFETCH(QString, mode);
    QFETCH(bool, blocked);
    QFETCH(int, runs);

    QTemporaryDir dir;
    const QString dumps = dir.path() + "/data/Velmarch/Vek/Dump";
    const QString reporterOut = dir.path() + "/reporter.txt";
    QVERIFY(makeWorkbench(dir.path(), countingReporter(reporterOut)));
    const QString program = qEnvironmentVariable("TVD_CRASH_HELPER");
    // Where a download goes, for the modes that download.
    QVERIFY(QDir().mkpath(dir.path() + "/download"));
    QStringList arguments{program, qEnvironmentVariable("TVD_LIBRARY"), mode, dir.path() + "/download/file.bin"};
    if (blocked)
        arguments = QStringList{"--block", QString::number(SIGSEGV)} + arguments;
    for (int run = 0; run < runs; ++run) {
        QDir(dumps).removeRecursively();
        QFile::remove(reporterOut);
        QVERIFY(makeDumpFolder(dir.path() + "/data"));
        QProcess helper;
        helper.setProcessEnvironment(helperEnvironment(dir.path() + "/data"));
        helper.start(qEnvironmentVariable("ZELK_CRASH_START"), arguments);
        QVERIFY2(helper.waitForFinished(ZelkTestHangMs), "the crashed process does not end");
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 128 + SIGSEGV);

        const QStringList files = QDir(dumps).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        const QString dumpPath = dumps + "/" + files.first();
        QFile dump(dumpPath);
        QVERIFY(dump.open(QIODevice::ReadOnly));
        const QString whole = ZelkCrashDumpCheck::wholeDump(dump.readAll(), SIGSEGV);
        QVERIFY2(whole.isEmpty(), qPrintable(QStringLiteral("run %1: %2").arg(run).arg(whole)));
        // Every reporter was started before the process ended.
        QVERIFY(ZelkCrashDumpCheck::waitUntilNotRunning(dir.path() + "/bench/VekCrash"));
        QFile noted(reporterOut);
        QVERIFY(noted.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(noted.readAll()),
                 "/title:Vek /exename:" + QFileInfo(program).canonicalFilePath() + " /dumpfile:" + dumpPath + "\n");
    }
}

void TestTvdCrashHandler::libraryThreadsTakeFaults_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("the library's handler") << "library-threads";
    QTest::newRow("the host's own SIGSEGV handler") << "library-threads-own";
}

// A host started with the processor faults blocked downloads from a thread
// it started before the library loaded: no thread the library starts for
// the task (its own, the held names' watcher) keeps a fault blocked, which
// would end the process with no handler run.
void TestTvdCrashHandler::libraryThreadsTakeFaults()
{
    QFETCH(QString, mode);
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.path() + "/download"));
    QStringList arguments;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        arguments << "--block" << QString::number(sig);
    arguments << qEnvironmentVariable("TVD_CRASH_HELPER") << qEnvironmentVariable("TVD_LIBRARY") << mode
              << dir.path() + "/download/file.bin";
    QProcess helper;
    helper.setProcessEnvironment(helperEnvironment(dir.path() + "/data"));
    helper.start(qEnvironmentVariable("ZELK_CRASH_START"), arguments);
    QVERIFY(helper.waitForFinished(ZelkTestHangMs));
    const QByteArray errors = helper.readAllStandardError();
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QVERIFY2(helper.exitCode() == 0, qPrintable(QStringLiteral("exit code %1\n%2")
                                                    .arg(helper.exitCode())
                                                    .arg(QString::fromLocal8Bit(errors))));
}

void TestTvdCrashHandler::noticeIntoStandardError_data()
{
    QTest::addColumn<QString>("kind"); // how the host's standard error is broken
    QTest::newRow("a full pipe nobody reads: it must not hold the crash") << "--full-stderr";
    QTest::newRow("a pipe whose reader is gone: no SIGPIPE before the handler's exit") << "--stderr-no-reader";
}

// No reporter and no display: the line goes to standard error. However
// that is broken, the crash ends as the handler ends it.
void TestTvdCrashHandler::noticeIntoStandardError()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString dumps = dir.path() + "/data/Velmarch/Vek/Dump";
    QVERIFY(makeDumpFolder(dir.path() + "/data"));
    QVERIFY(makeWorkbench(dir.path(), QByteArray()));
    QProcess helper;
    helper.setProcessEnvironment(desktopHelperEnvironment(dir.path() + "/data", false));
    helper.start(qEnvironmentVariable("ZELK_CRASH_START"),
                 {kind, qEnvironmentVariable("TVD_CRASH_HELPER"), qEnvironmentVariable("TVD_LIBRARY"), "segv"});
    QVERIFY2(helper.waitForFinished(ZelkTestHangMs), "the notice holds the crash");
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 128 + SIGSEGV);
    QCOMPARE(QDir(dumps).entryList(QDir::Files).size(), 1);
}

// A host that closed its standard error, with a download running (its
// partial file held and open for writing) when it crashes: the notice
// line, meant for standard error, lands in none of the library's files.
void TestTvdCrashHandler::noticeLandsInNoFileOfTheLibrary()
{
    QTemporaryDir dir;
    const QString dumps = dir.path() + "/data/Velmarch/Vek/Dump";
    QVERIFY(makeDumpFolder(dir.path() + "/data"));
    QVERIFY(makeWorkbench(dir.path(), QByteArray()));
    const QString downloads = QFileInfo(dir.path()).canonicalFilePath() + "/download";
    QVERIFY(QDir().mkpath(downloads));
    QProcess helper;
    helper.setProcessEnvironment(desktopHelperEnvironment(dir.path() + "/data", false));
    helper.start(qEnvironmentVariable("ZELK_CRASH_START"),
                 {"--closed-stderr", qEnvironmentVariable("TVD_CRASH_HELPER"), qEnvironmentVariable("TVD_LIBRARY"),
                  "fault-while-downloading", downloads + "/file.bin"});
    QVERIFY(helper.waitForFinished(ZelkTestHangMs));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 128 + SIGSEGV);
    QCOMPARE(QDir(dumps).entryList(QDir::Files).size(), 1);
    QVERIFY(QFile::exists(downloads + "/file.bin.tmp"));

    // Its partial file, and the marks and locks in the runtime folder.
    QStringList holding;
    for (const QString &folder : {downloads, qEnvironmentVariable("ZELK_RUNTIME_DIR")}) {
        QVERIFY(!folder.isEmpty());
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(NoticeText.toUtf8()))
                holding << file.fileName();
        }
    }
    QVERIFY2(holding.isEmpty(), qPrintable(holding.join(", ")));
}

void TestTvdCrashHandler::pureVirtualCall_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("returns"); // else the host's C++ runtime ends it
    QTest::newRow("in the library's code: the export's empty result") << "library" << true;
    QTest::newRow("in the host's code: the host's runtime ends it") << "host" << false;
}

// A pure virtual call in the library's code unwinds to the export, which
// gives its empty result; one in the host's code, in a host that needs the
// library from its start, is still the host's runtime's to end.
void TestTvdCrashHandler::pureVirtualCall()
{
    QFETCH(QString, mode);
    QFETCH(bool, returns);
    QTemporaryDir dir;
    QProcess helper;
    helper.setWorkingDirectory(dir.path());
    // No dump folder: the abort takes its default action.
    helper.setProcessEnvironment(helperEnvironment(dir.path() + "/data"));
    helper.start(qEnvironmentVariable("TVD_PURE_CALL_HELPER"), {mode, qEnvironmentVariable("TVD_PURE_CALL_PROBE")});
    QVERIFY(helper.waitForFinished(ZelkTestHangMs));
    const QByteArray errors = helper.readAllStandardError();
    if (returns) {
        QVERIFY2(helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0,
                 qPrintable(QStringLiteral("exit %1\n%2").arg(helper.exitCode()).arg(QString::fromLocal8Bit(errors))));
        return;
    }
    QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
    QCOMPARE(helper.exitCode(), int(SIGABRT));
    // The runtime's own words, not the library's exception.
    QVERIFY2(errors.contains("pure virtual method called") && !errors.contains("invalid_argument"),
             errors.constData());
}

void TestTvdCrashHandler::pureCallHandlerStaysInside_data()
{
    QTest::addColumn<QString>("library");
    QTest::newRow("TvDownload") << qEnvironmentVariable("TVD_LIBRARY");
    QTest::newRow("TvDownloadForUpdate") << qEnvironmentVariable("TVD_UPDATE_LIBRARY");
}

// Each copy of the library has its own pure-call handler, bound inside it
// by the link: the dynamic symbols and relocations name none, so no other
// module can bind to the library's, nor the library's vtables to another.
void TestTvdCrashHandler::pureCallHandlerStaysInside()
{
    QFETCH(QString, library);
    QProcess readelf;
    readelf.start("readelf", {"--dyn-syms", "--relocs", "--wide", library});
    QVERIFY(readelf.waitForFinished(ZelkTestHangMs));
    QCOMPARE(readelf.exitCode(), 0);
    const QByteArray dynamic = readelf.readAllStandardOutput();
    QVERIFY(dynamic.contains("TvD_CreateTask"));
    QVERIFY2(!dynamic.contains("__cxa_pure_virtual"), "the pure-call handler is bound across the boundary");
    QProcess nm;
    nm.start("nm", {library});
    QVERIFY(nm.waitForFinished(ZelkTestHangMs));
    QCOMPARE(nm.exitCode(), 0);
    QVERIFY2(nm.readAllStandardOutput().contains(" t __cxa_pure_virtual\n"), "the library has no handler of its own");
}

ZELK_TEST_MAIN(TestTvdCrashHandler)
#include "tst_tvd_crashhandler.moc"
