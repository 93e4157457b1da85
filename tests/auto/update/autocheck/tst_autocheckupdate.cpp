#include "Base/ZelkConstants.h"
#include "Controls/TvCustomButton.h"
#include "Controls/TvCustomDlgTitle.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/windowmessage/PlatformMessageSender.h"
#include "Base/ZelkProcessMessages.h"
#include "Update/VekUpdateMainWindow.h"
#include "Update/ZelkAutoCheckUpdate.h"
#include "Update/ZelkUpdateChecker.h"
#include "Update/ZelkUpdateDownloadManager.h"
#include "Update/ZelkUpdateDownloader.h"
#include "Update/ZelkUpdateInfoDialog.h"
#include "Update/ZelkUpdateInstaller.h"
#include "Update/ZelkUpdatePackageCheck.h"
#include "ZelkModalHelper.h"
#include "ZelkTestEnvironment.h"
#include "ZelkUpdateTestPackages.h"
#include "ZelkUpdateTestWorld.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <csignal>
#include <unistd.h>
#include <memory>

namespace {

const QString UpdateFile = QStringLiteral("UpdateFile");

struct Outcome
{
    int code = -1; // -1: the job did not end in time
    QStringList answers;
};

// GET requests for the package without Range (or from byte 0), that is
// downloads from the start over one connection, from index on.
int freshGets(const QList<ZelkUpdateTestWorld::Request> &requests, int from)
{
    int n = 0;
    for (int i = from; i < requests.size(); ++i) {
        const ZelkUpdateTestWorld::Request &r = requests.at(i);
        if (r.method == QLatin1String("GET") && r.range.isEmpty())
            ++n;
    }
    return n;
}

// Ends this process's children that run as the installer (their command
// line carries "-progress"); returns how many.
int endInstallers()
{
    int ended = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray fields = stat.readAll();
        const QList<QByteArray> after = fields.mid(fields.lastIndexOf(')') + 2).split(' ');
        if (after.size() < 2 || after.at(1).toInt() != int(::getpid()))
            continue;
        if (cmdline.readAll().split('\0').contains("-progress") && ::kill(pid, SIGKILL) == 0)
            ++ended;
    }
    return ended;
}

// Presses the information dialog's one button (a picture, no text) or the
// close button of its title bar.
void answerInfoDialog(QWidget *box, bool accept)
{
    auto *dialog = qobject_cast<ZelkUpdateInfoDialog *>(box);
    if (!dialog) {
        QTest::qFail("not the information dialog", __FILE__, __LINE__);
        box->close();
        return;
    }
    if (!accept) {
        dialog->titleBar()->closeButton()->click();
        return;
    }
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->size() == QSize(257, 35)) {
            button->click();
            return;
        }
    }
    QTest::qFail("the dialog has no update button", __FILE__, __LINE__);
    dialog->reject();
}

} // namespace

class TestAutoCheckUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    // First: the watchdog acts once per process.
    void speedWatchdog();
    void silentUpdateInstallsBesideRunningMain();
    void silentJobWithoutInstall_data();
    void silentJobWithoutInstall();
    void silentFailures_data();
    void silentFailures();
    void stalledDownloadEnds();
    void taskMadeAfterTheDeadlineStaysPaused();
    void forceInstall_data();
    void forceInstall();
    void forceDialogCorner();
    void windowMessages_data();
    void windowMessages();

private:
    Outcome runJob(const std::function<void(ZelkAutoCheckUpdate &)> &start, int timeoutMs,
                   const std::function<void(ZelkAutoCheckUpdate &)> &whileRunning = {});
    void setFault(const QString &path, const QJsonObject &fault);
    QList<ZelkUpdateTestWorld::Request> packageRequests() const { return m_world.requests(QStringLiteral("/files/")); }
    void plantForcedUpdate();

    ZelkTestEnvironment m_env;
    ZelkUpdateTestWorld m_world{m_env};
};

void TestAutoCheckUpdate::initTestCase()
{
    if (!ZelkUpdateTestPackages::haveSigningKey())
        QSKIP("this build pins a release key; no signing key for test packages");
    QVERIFY(m_world.setUp(m_env.path(QStringLiteral("prefix"))));
}

void TestAutoCheckUpdate::init()
{
    QVERIFY(ZelkUpdateTestWorld::writeFakeMain(m_world.bin() + QStringLiteral("/Zelk"), QStringLiteral("5.2.0.0")));
    ZelkUpdatePackageCheck::removeWithPartials(m_world.package());
    ZelkUpdateDownloader::instance()->setSingleMode(false);
    PlatformRegistry::removeValue(ZelkRegKeys::InstallProgress, QStringLiteral("processNum"));
    PlatformRegistry::removeValue(ZelkRegKeys::Root, UpdateFile);
    QVERIFY(m_world.setUpdateEntry(QJsonObject()));
    QVERIFY(m_world.makePackage(QString()));
    m_world.web().control({{QStringLiteral("cmd"), QStringLiteral("clear")}});
    QFile::remove(m_world.installerLog());
    QFile::remove(m_world.loaderLog());
    QVERIFY(ZelkUpdateTestWorld::setPeriod(QStringLiteral("Update/CheckTimeoutMs"), 0));
    QVERIFY(ZelkUpdateTestWorld::setPeriod(QStringLiteral("Update/SilentStallMs"), 0));
}

void TestAutoCheckUpdate::cleanup()
{
    ZelkUpdateDownloader::instance()->pause();
}

Outcome TestAutoCheckUpdate::runJob(const std::function<void(ZelkAutoCheckUpdate &)> &start, int timeoutMs,
                                    const std::function<void(ZelkAutoCheckUpdate &)> &whileRunning)
{
    Outcome out;
    auto job = std::make_unique<ZelkAutoCheckUpdate>();
    connect(job.get(), &ZelkAutoCheckUpdate::answered, [&out](const QString &text) { out.answers << text; });
    QSignalSpy finished(job.get(), &ZelkAutoCheckUpdate::jobFinished);
    start(*job);
    if (whileRunning && !job->jobEnded())
        whileRunning(*job);
    if (job->jobEnded() || finished.wait(timeoutMs)) {
        out.code = job->exitCode();
        // Ends once: the signal carries the same code.
        if (finished.count() != 1 || finished.first().first().toInt() != out.code)
            out.code = -2;
    }
    return out;
}

void TestAutoCheckUpdate::setFault(const QString &path, const QJsonObject &fault)
{
    QJsonObject command = fault;
    command.insert(QStringLiteral("cmd"), QStringLiteral("fault"));
    command.insert(QStringLiteral("path"), path);
    QCOMPARE(m_world.web().control(command).value(QStringLiteral("ok")).toBool(), true);
}

void TestAutoCheckUpdate::plantForcedUpdate()
{
    QVERIFY(QFile::copy(m_world.servedPackage(), m_world.package()));
    PlatformRegistry::setString(ZelkRegKeys::Root, UpdateFile, m_world.package());
}

void TestAutoCheckUpdate::speedWatchdog()
{
    // A trickle, so the package is far from complete while the test talks
    // to the watchdog directly; the library's own reports come in between
    // only where the test lets the event loop run.
    setFault(QStringLiteral("/files/"), {{QStringLiteral("rate"), 20000}});
    runJob([](ZelkAutoCheckUpdate &job) { job.startSilentUpdate(); }, 0, [this](ZelkAutoCheckUpdate &job) {
        const QString cfg = m_world.package() + QStringLiteral(".tmp.cfg");
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(cfg); }, 30000));
        const int start = packageRequests().size();
        // Whatever the library reported so far is forgotten.
        job.handleDownloadSpeed(150, 3);

        // Nine slow reports and a fast one: the count starts again.
        for (int i = 0; i < 9; ++i)
            job.handleDownloadSpeed(50, 3);
        job.handleDownloadSpeed(150, 3);
        job.handleDownloadSpeed(50, 3);
        QTest::qWait(1500);
        QCOMPARE(freshGets(packageRequests(), start), 0);
        QVERIFY(!ZelkUpdateDownloader::instance()->singleMode());

        // Ten in a row: once more from the start over one connection (a
        // size query and the whole body, neither with Range).
        job.handleDownloadSpeed(150, 3);
        const int beforeRestart = packageRequests().size();
        for (int i = 0; i < 10; ++i)
            job.handleDownloadSpeed(50, 3);
        QVERIFY(ZelkUpdateDownloader::instance()->singleMode());
        QTRY_VERIFY_WITH_TIMEOUT(freshGets(packageRequests(), beforeRestart) >= 1, ZelkTestHangMs);
        QTest::qWait(1500);
        const QList<ZelkUpdateTestWorld::Request> restarted = packageRequests().mid(beforeRestart);
        // The log has a request when it ends: the old parts, cut by the
        // pause, come with their ranges; the new start has no range probe.
        QVERIFY(freshGets(restarted, 0) <= 2);
        for (const ZelkUpdateTestWorld::Request &r : restarted)
            QVERIFY2(r.range != QLatin1String("bytes=0-1"), qPrintable(r.range));

        // The watchdog is spent: more slow reports start nothing.
        const int after = packageRequests().size();
        for (int i = 0; i < 25; ++i)
            job.handleDownloadSpeed(10, 3);
        QTest::qWait(1500);
        QCOMPARE(packageRequests().size(), after);
        QVERIFY(!job.jobEnded());
    });
}

void TestAutoCheckUpdate::silentUpdateInstallsBesideRunningMain()
{
    // The main program runs with its bus centre; the silent update installs
    // beside it and neither ends nor restarts it.
    const QString mainLog = m_env.path(QStringLiteral("main.log"));
    QProcess mainProgram;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELK_FAKE_MAIN_LOG"), mainLog);
    mainProgram.setProcessEnvironment(env);
    mainProgram.start(m_world.bin() + QStringLiteral("/Zelk"), {QStringLiteral("-main")});
    // Its window is marked last, after the bus centre runs.
    QVERIFY(QTest::qWaitFor(
        [] { return !PlatformMessageSender::findWindowsByProp(QStringLiteral("ZELK_MAIN_FRAME"), 1).isEmpty(); }, 15000));

    const Outcome out = runJob([](ZelkAutoCheckUpdate &job) { job.startSilentUpdate(); }, 90000);
    QCOMPARE(out.code, 0);
    QCOMPARE(out.answers, QStringList());
    QCOMPARE(ZelkUpdateTestWorld::readText(m_world.installerLog()).trimmed(),
             QStringLiteral("/VERYSILENT -progress -update -norun"));
    QCOMPARE(getFileVersion(m_world.bin() + QStringLiteral("/Zelk")), QStringLiteral("5.2.0.1"));
    QCOMPARE(ZelkUpdateInstaller::installProgress(), 100);
    QVERIFY(!QFileInfo::exists(m_world.loaderLog()));

    // 305 at the start, 306 once a second while it ran, 307 at the end.
    QTRY_VERIFY_WITH_TIMEOUT(ZelkUpdateTestWorld::readText(mainLog).contains(QStringLiteral("bus 307")), ZelkTestHangMs);
    QVERIFY(mainProgram.state() == QProcess::Running);
    const QStringList lines = ZelkUpdateTestWorld::readText(mainLog).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList bus;
    QList<qint64> times;
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1String("bus ")))
            continue;
        bus << line.section(QLatin1Char(' '), 1, 1);
        times << line.section(QLatin1Char(' '), 2, 2).toLongLong();
    }
    // A quick job may end within its first second, before any 306.
    QVERIFY2(bus.size() >= 2 && bus.first() == "305" && bus.last() == "307" && bus.count("305") == 1
                 && bus.count("307") == 1,
             qPrintable(bus.join(' ')));
    // About once a second: never more ticks than seconds passed, and some.
    const qint64 lifeMs = times.last() - times.first();
    QVERIFY2(bus.count("306") <= lifeMs / 1000 + 1, qPrintable(bus.join(' ')));
    QVERIFY2(lifeMs < 3000 || bus.count("306") >= 1, qPrintable(bus.join(' ')));
    QVERIFY(!lines.contains(QStringLiteral("quit")));
    mainProgram.kill();
    mainProgram.waitForFinished(5000);
}

void TestAutoCheckUpdate::silentJobWithoutInstall_data()
{
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<bool>("downloads");
    QTest::addColumn<bool>("stored");
    QTest::newRow("update type 3: nothing fetched") << QJsonObject{{QStringLiteral("updateType"), 3}} << false << false;
    QTest::newRow("installed version offered") << QJsonObject{{QStringLiteral("fileVersion"), QStringLiteral("5.2.0.0")}}
                                               << false << false;
    QTest::newRow("update type 1: kept as forced update") << QJsonObject{{QStringLiteral("updateType"), 1}} << true
                                                         << true;
}

void TestAutoCheckUpdate::silentJobWithoutInstall()
{
    QFETCH(QJsonObject, entry);
    QFETCH(bool, downloads);
    QFETCH(bool, stored);
    QVERIFY(m_world.setUpdateEntry(entry));
    const int before = packageRequests().size();
    const Outcome out = runJob([](ZelkAutoCheckUpdate &job) { job.startSilentUpdate(); }, 60000);
    QCOMPARE(out.code, 0);
    QCOMPARE(packageRequests().size() > before, downloads);
    QVERIFY(!QFileInfo::exists(m_world.installerLog()));
    QCOMPARE(getFileVersion(m_world.bin() + QStringLiteral("/Zelk")), QStringLiteral("5.2.0.0"));
    QCOMPARE(QFileInfo::exists(m_world.package()), stored);
    QCOMPARE(PlatformRegistry::value(ZelkRegKeys::Root, UpdateFile).toString(), stored ? m_world.package() : QString());
    if (stored) {
        // What "CheckForceInstall" answers now.
        const Outcome query = runJob([](ZelkAutoCheckUpdate &job) { job.reportForceInstallState(); }, 0);
        QCOMPARE(query.answers, QStringList{QStringLiteral("HasForceInstall")});
    }
}

void TestAutoCheckUpdate::silentFailures_data()
{
    QTest::addColumn<QString>("faultPath");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<QString>("installerFault");
    QTest::addColumn<bool>("packageRequested");
    QTest::addColumn<bool>("installerRuns");
    QTest::addColumn<int>("checkTimeoutMs");
    const QString info = QStringLiteral("/api/client/updateFile/info/");
    const QString files = QStringLiteral("/files/");
    // Only the first row is about the check's time-out; elsewhere it only
    // catches a hang, so a slow machine never turns a row into a time-out.
    const int hang = 30000;
    QTest::newRow("check slower than its time-out") << info << QJsonObject{{QStringLiteral("delay"), 4000}} << QJsonObject()
                                                    << QString() << false << false << 1500;
    QTest::newRow("info answers 500") << info << QJsonObject{{QStringLiteral("status"), 500}} << QJsonObject() << QString()
                                      << false << false << hang;
    QTest::newRow("package fails the reply's MD5")
        << files << QJsonObject() << QJsonObject{{QStringLiteral("fileMD5"), QStringLiteral("00112233445566778899aabbccddeeff")}}
        << QString() << true << false << hang;
    QTest::newRow("package download fails") << files << QJsonObject{{QStringLiteral("status"), 404}} << QJsonObject()
                                            << QString() << true << false << hang;
    QTest::newRow("installer exits with 1") << files << QJsonObject() << QJsonObject() << QStringLiteral("exit1") << true
                                            << true << hang;
    QTest::newRow("installer stops at 80") << files << QJsonObject() << QJsonObject() << QStringLiteral("stop80") << true
                                           << true << hang;
}

void TestAutoCheckUpdate::silentFailures()
{
    QFETCH(QString, faultPath);
    QFETCH(QJsonObject, fault);
    QFETCH(QJsonObject, entry);
    QFETCH(QString, installerFault);
    QFETCH(bool, packageRequested);
    QFETCH(bool, installerRuns);
    QFETCH(int, checkTimeoutMs);
    QVERIFY(ZelkUpdateTestWorld::setPeriod(QStringLiteral("Update/CheckTimeoutMs"), checkTimeoutMs));
    if (!fault.isEmpty())
        setFault(faultPath, fault);
    if (!entry.isEmpty())
        QVERIFY(m_world.setUpdateEntry(entry));
    if (!installerFault.isEmpty())
        QVERIFY(m_world.makePackage(installerFault));
    const int before = packageRequests().size();
    const Outcome out = runJob([](ZelkAutoCheckUpdate &job) { job.startSilentUpdate(); }, 60000);
    QCOMPARE(out.code, 1);
    QCOMPARE(out.answers, QStringList());
    QCOMPARE(packageRequests().size() > before, packageRequested);
    QCOMPARE(QFileInfo::exists(m_world.installerLog()), installerRuns);
    QCOMPARE(getFileVersion(m_world.bin() + QStringLiteral("/Zelk")), QStringLiteral("5.2.0.0"));
    if (!installerRuns)
        QVERIFY(!QFileInfo::exists(m_world.package()));
}

void TestAutoCheckUpdate::stalledDownloadEnds()
{
    QVERIFY(ZelkUpdateTestWorld::setPeriod(QStringLiteral("Update/SilentStallMs"), 2500));
    // Bytes come, but too few to move the speed (whole KiB/s over all
    // parts) or the percentage.
    setFault(QStringLiteral("/files/"), {{QStringLiteral("rate"), 20}});
    const Outcome out = runJob([](ZelkAutoCheckUpdate &job) { job.startSilentUpdate(); }, 30000);
    QCOMPARE(out.code, 1);
    const ZelkNewVersionInfo info = ZelkUpdateDownloader::instance()->versionInfo();
    QVERIFY(!ZelkUpdateDownloadManager::isDownloading(info.downloadUrl));
    // Paused, not cancelled: the partial file stays for the next run.
    QVERIFY(QFileInfo::exists(m_world.package() + QStringLiteral(".tmp")));
    QVERIFY(!QFileInfo::exists(m_world.package()));
    QVERIFY(!QFileInfo::exists(m_world.installerLog()));
}

void TestAutoCheckUpdate::taskMadeAfterTheDeadlineStaysPaused()
{
    QVERIFY(ZelkUpdateTestWorld::setPeriod(QStringLiteral("Update/SilentStallMs"), 1000));
    // The library's size query is answered only after the deadline, so the
    // pause comes before the task exists.
    setFault(QStringLiteral("/files/"), {{QStringLiteral("delay"), 3000}, {QStringLiteral("count"), 1}});
    const Outcome out = runJob([](ZelkAutoCheckUpdate &job) { job.startSilentUpdate(); }, 30000);
    QCOMPARE(out.code, 1);
    // The job's end waited for the start, which came back with a task; it
    // must not download on unowned.
    QTest::qWait(1500);
    const ZelkNewVersionInfo info = ZelkUpdateDownloader::instance()->versionInfo();
    QVERIFY(!ZelkUpdateDownloadManager::isDownloading(info.downloadUrl));
    QVERIFY(!QFileInfo::exists(m_world.package()));
    QVERIFY(!QFileInfo::exists(m_world.installerLog()));
}

void TestAutoCheckUpdate::forceInstall_data()
{
    QTest::addColumn<bool>("pending");
    QTest::addColumn<QString>("press");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("installerArguments");
    QTest::addColumn<QString>("version");
    QTest::newRow("accepted: installed") << true << "update" << QStringList{"ForceUpdate"} << "-progress -update"
                                         << "5.2.0.1";
    QTest::newRow("refused") << true << "close" << QStringList{"ForceUpdate"} << "" << "5.2.0.0";
    QTest::newRow("nothing pending") << false << "" << QStringList() << "" << "5.2.0.0";
}

void TestAutoCheckUpdate::forceInstall()
{
    QFETCH(bool, pending);
    QFETCH(QString, press);
    QFETCH(QStringList, answers);
    QFETCH(QString, installerArguments);
    QFETCH(QString, version);
    if (pending)
        plantForcedUpdate();
    QString headline;
    QPoint corner;
    if (!press.isEmpty()) {
        ZelkModal::whenShown([&](QWidget *box) {
            const QList<QLabel *> labels = box->findChildren<QLabel *>();
            for (QLabel *l : labels)
                headline += l->text();
            corner = box->geometry().bottomRight();
            answerInfoDialog(box, press == QLatin1String("update"));
        });
    }
    const Outcome out = runJob([](ZelkAutoCheckUpdate &job) { job.startForceInstall(); }, 60000);
    QCOMPARE(out.code, 0);
    QCOMPARE(out.answers, answers);
    if (!press.isEmpty()) {
        QVERIFY2(headline.contains(QStringLiteral("您的Vek版本太旧需要立即升级！")), qPrintable(headline));
        // Without "Check" it is not moved to the corner.
        QVERIFY(corner != QGuiApplication::primaryScreen()->availableGeometry().bottomRight());
    }
    QCOMPARE(ZelkUpdateTestWorld::readText(m_world.installerLog()).trimmed(), installerArguments);
    QCOMPARE(getFileVersion(m_world.bin() + QStringLiteral("/Zelk")), version);
}

void TestAutoCheckUpdate::forceDialogCorner()
{
    plantForcedUpdate();
    ZelkUpdateInstaller *installer = ZelkUpdateInstaller::instance();
    QSignalSpy cancelled(installer, &ZelkUpdateInstaller::cancelInstall);
    QRect shown;
    ZelkModal::whenShown([&](QWidget *box) {
        shown = box->geometry();
        answerInfoDialog(box, false);
    });
    installer->forceInstall({QStringLiteral("ZelkUpdate"), QStringLiteral("ForceInstall"), QStringLiteral(" /check ")});
    QCOMPARE(cancelled.count(), 1);
    QCOMPARE(shown.size(), QSize(445, 250));
    QCOMPARE(shown.bottomRight(), QGuiApplication::primaryScreen()->availableGeometry().bottomRight());
}

void TestAutoCheckUpdate::windowMessages_data()
{
    QTest::addColumn<QString>("stage"); // where the job is when it is asked
    QTest::addColumn<qint64>("busy");   // its answer to 3032
    QTest::addColumn<int>("code");      // how the job ends after 3027

    // 3027 ends a job that is not installing at once, with 0; the download
    // was paused by the query and its files stay for a later resume.
    QTest::newRow("downloading") << "download" << qint64(0) << 0;
    // An installer that runs is never cut off: 3027 changes nothing, and
    // the job ends only with the installer (here a failed one, ended by the
    // test).
    QTest::newRow("installing") << "install" << qint64(1) << 1;
}

// What another program asks of an updater that runs without a window: the
// job answers under the window's property.
void TestAutoCheckUpdate::windowMessages()
{
    QFETCH(QString, stage);
    QFETCH(qint64, busy);
    QFETCH(int, code);
    const bool installing = stage == QLatin1String("install");
    if (installing)
        QVERIFY(m_world.makePackage(QStringLiteral("hang")));
    else
        setFault(QStringLiteral("/files/"), {{QStringLiteral("rate"), 20000}});
    const QString property = VekUpdateMainWindow::frameProperty();
    QCOMPARE(PlatformMessageSender::findWindowsByProp(property, 1).size(), 0);
    const Outcome out = runJob([](ZelkAutoCheckUpdate &job) { job.startSilentUpdate(); }, 60000,
                               [&](ZelkAutoCheckUpdate &job) {
        const QString reached = installing ? m_world.installerLog() : m_world.package() + QStringLiteral(".tmp.cfg");
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(reached); }, 60000));
        const QList<PlatformWindowHandle> windows = PlatformMessageSender::findWindowsByProp(property, 2);
        QCOMPARE(windows.size(), 1);
        PlatformWindowMessage query;
        query.message = ZelkWindowMessages::UpdaterBusyQuery;
        qint64 answer = -1;
        QVERIFY(PlatformMessageSender::sendMessageTimeout(windows.first(), query, ZelkTestHangMs, &answer));
        QCOMPARE(answer, busy);
        PlatformWindowMessage close;
        close.message = ZelkWindowMessages::Close;
        QVERIFY(PlatformMessageSender::sendMessageTimeout(windows.first(), close, ZelkTestHangMs, &answer));
        if (!installing)
            return;
        // Still installing, still there.
        QTest::qWait(500);
        QVERIFY(!job.jobEnded());
        QVERIFY(PlatformMessageSender::sendMessageTimeout(windows.first(), query, ZelkTestHangMs, &answer));
        QCOMPARE(answer, qint64(1));
        QVERIFY(endInstallers() > 0);
    });
    QCOMPARE(out.code, code);
    if (!installing)
        QVERIFY(QFileInfo::exists(m_world.package() + QStringLiteral(".tmp.cfg")));
    // Gone with the job.
    QTRY_COMPARE_WITH_TIMEOUT(PlatformMessageSender::findWindowsByProp(property, 1).size(), 0, ZelkTestHangMs);
}

ZELK_TEST_GUI_MAIN(TestAutoCheckUpdate)
#include "tst_autocheckupdate.moc"
