/*
 * Runs the updater's real window against a local web service and an installed tree, from the
 * version check through download and installation to the end of the event loop. initTestCase
 * builds that world once; init puts the installed version, the package files and the service's
 * faults back before each test, and cleanup stops the download worker, which outlives the windows.
 * Tests move a window on by calling its slots or emitting the signals of the shared workers, then
 * judge it by its labels, its stage, the files on disk and the web log. The tests that end the
 * event loop have to stay last.
 */
#include "Base/ZelkConstants.h"
#include "Platform/PlatformRegistry.h"
#include "Update/VekUpdateDownloadThread.h"
#include "Update/VekUpdateMainWindow.h"
#include "Update/VekUpdateWaitThread.h"
#include "Update/ZelkUpdateChecker.h"
#include "Update/ZelkUpdateInstaller.h"
#include "Update/ZelkUpdatePackageCheck.h"
#include "ZelkMessageCapture.h"
#include "ZelkModalHelper.h"
#include "ZelkTestEnvironment.h"
#include "ZelkUpdateTestPackages.h"
#include "ZelkUpdateTestWorld.h"
#include "ZelkWindowFit.h"

#include <QAction>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QMenu>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

using Window = std::unique_ptr<VekUpdateMainWindow>;

// Finds a label by its object name and returns null when there is none. The tests use the result
// unchecked, so the names here must match those the window gives its children.
QLabel *label(VekUpdateMainWindow *w, const char *name)
{
    return w->findChild<QLabel *>(QLatin1String(name));
}

QPushButton *button(VekUpdateMainWindow *w, const char *name)
{
    return w->findChild<QPushButton *>(QLatin1String(name));
}

// Joins the texts of a box's labels, so a test can look for a message without knowing which label
// shows it.
QString textOfBox(QWidget *box)
{
    QStringList texts;
    for (QLabel *l : box->findChildren<QLabel *>())
        if (!l->text().isEmpty())
            texts << l->text();
    return texts.join(QLatin1Char('\n'));
}

// Start of a ranged transfer; -1 without Range, -2 for the one-byte probe.
qint64 rangeStart(const QString &range)
{
    // "bytes=4096-" gives 4096 and "bytes=0-" gives 0, so a result above 0 means a transfer that
    // starts inside the file.
    static const QRegularExpression re(QStringLiteral("^bytes=(\\d+)-(\\d*)$"));
    const QRegularExpressionMatch m = re.match(range);
    if (!m.hasMatch())
        return -1;
    // Has to come before the conversion, which would turn the probe into 0, the same as a transfer
    // from the start.
    if (m.captured(1) == QLatin1String("0") && m.captured(2) == QLatin1String("1"))
        return -2;
    return m.captured(1).toLongLong();
}

// The query for update entry 0, the one entry m_world offers.
const QString InfoPath = QStringLiteral("/api/client/updateFile/info/0");

} // namespace

class TestUpdateWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void downloadProgressText_data();
    void downloadProgressText();
    void installProgressText();
    void retryAfterBrokenDownloadResumes();
    void busyQuery();
    void busyQueryWhileTheSizeQueryWaits();
    void lateSignalsOfEarlierJobs_data();
    void lateSignalsOfEarlierJobs();
    void zeroSpeedRestartsOnceInSingleMode();
    void closeProgram_data();
    void closeProgram();
    void trayActivation_data();
    void trayActivation();
    void trayMenuQuitAsksFirst();
    void checkFailureThenRetry_data();
    void checkFailureThenRetry();
    // These end the event loop the way the updater ends; after the first
    // the wait thread is stopped for good, as in the updater. Keep them last.
    void wholeUpdate();
    void closeProgramEnds_data();
    void closeProgramEnds();

private:
    Window openWindow(bool startMode);
    bool waitForNewVersion(VekUpdateMainWindow *w);
    // Starts the download against the fault given (default: a trickle) and
    // waits until part of the package is there.
    bool startDownload(VekUpdateMainWindow *w, const QJsonObject &fault = {{QStringLiteral("rate"), 100000}});
    void setFault(const QJsonObject &fault);
    QString sendBusyQuery();
    int runUntilExit(const std::function<void()> &action, int timeoutMs);

    ZelkTestEnvironment m_env;
    // Keeps a reference to m_env, so it is declared after it: members are built in the order of
    // declaration and destroyed in reverse.
    ZelkUpdateTestWorld m_world{m_env};
    // What the tray would have shown, one line for each event; init empties it, so a test sees its
    // own lines only.
    QStringList m_tray;
};

void TestUpdateWindow::initTestCase()
{
    // QSKIP in initTestCase skips all tests of the class, since none can do without a signed
    // package.
    if (!ZelkUpdateTestPackages::haveSigningKey())
        QSKIP("this build pins a release key; no signing key for test packages");
    QVERIFY(m_world.setUp(m_env.path(QStringLiteral("prefix"))));
    // The designed pauses cut to a tenth.
    QVERIFY(ZelkUpdateTestWorld::setPeriod(QStringLiteral("Update/PausePercent"), 10));
    VekUpdateMainWindow::setTrayRecorder([this](const QString &line) { m_tray << line; });
}

void TestUpdateWindow::init()
{
    // An installation in an earlier test may have replaced the program with 5.2.0.1. The window
    // would then read the offered version as the current one.
    QVERIFY(ZelkUpdateTestWorld::writeFakeMain(m_world.bin() + QStringLiteral("/Zelk"), QStringLiteral("5.2.0.0")));
    // Partial files go as well, or the next download would resume from those of an earlier test
    // instead of starting anew.
    ZelkUpdatePackageCheck::removeWithPartials(m_world.package());
    // The worker is one for the whole process, so a single mode switched on in one test would
    // otherwise still hold in the next.
    VekUpdateDownloadThread::instance()->setSingleMode(false);
    // A progress value left by an earlier installer must not be there when the next installation
    // starts.
    PlatformRegistry::removeValue(ZelkRegKeys::InstallProgress, QStringLiteral("processNum"));
    m_world.web().control({{QStringLiteral("cmd"), QStringLiteral("clear")}});
    m_tray.clear();
}

void TestUpdateWindow::cleanup()
{
    VekUpdateDownloadThread *download = VekUpdateDownloadThread::instance();
    // The worker goes on after its window is gone. Pausing it and waiting for its thread keeps it
    // from writing files while the next init removes them.
    download->pauseDownload();
    download->wait(10000);
}

Window TestUpdateWindow::openWindow(bool startMode)
{
    Window w(new VekUpdateMainWindow(nullptr, startMode));
    w->show();
    return w;
}

// True once the update button is visible and the picture has come to rest, false after 20 s. Both
// are needed, because the button alone does not show that the slide-in is over.
bool TestUpdateWindow::waitForNewVersion(VekUpdateMainWindow *w)
{
    // The slide-in ends with the picture at x = 0.
    return QTest::qWaitFor(
        [w] { return button(w, "updateButton")->isVisible() && label(w, "pictureLabel")->x() == 0; }, 20000);
}

void TestUpdateWindow::setFault(const QJsonObject &fault)
{
    QJsonObject command = fault;
    // cmd and path are set after the copy, so they win over members of the same name. The path
    // covers the package downloads but not the version query under /api/.
    command.insert(QStringLiteral("cmd"), QStringLiteral("fault"));
    command.insert(QStringLiteral("path"), QStringLiteral("/files/"));
    QCOMPARE(m_world.web().control(command).value(QStringLiteral("ok")).toBool(), true);
}

bool TestUpdateWindow::startDownload(VekUpdateMainWindow *w, const QJsonObject &fault)
{
    QJsonObject command = fault;
    command.insert(QStringLiteral("cmd"), QStringLiteral("fault"));
    command.insert(QStringLiteral("path"), QStringLiteral("/files/"));
    m_world.web().control(command);
    // Plays the end of the pause before the download, as if the wait thread had reported it, so no
    // test has to wait for that pause.
    w->doneWaitTimerOut(VekUpdateWaitThread::WaitStartDownload);
    const QString cfg = m_world.package() + QStringLiteral(".tmp.cfg");
    // A progress other than empty and "0" means that at least one percent has arrived, and the
    // .cfg file shows that there is something to resume from.
    return QTest::qWaitFor([&] { return QFileInfo::exists(cfg) && !w->progressValue().isEmpty() && w->progressValue() != "0"; },
                           30000);
}

// 3032 from another process, as the main program sends it.
QString TestUpdateWindow::sendBusyQuery()
{
    QProcess tool;
    tool.start(qEnvironmentVariable("ZELK_MSG_TOOL"),
               {QStringLiteral("send"), QStringLiteral("VekUpdate_Main_Frame"), QStringLiteral("3032"), QStringLiteral("0"),
                QStringLiteral("0"), QStringLiteral("5000")});
    // The window answers from this thread's event loop.
    if (!QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 15000))
        return QStringLiteral("tool hangs");
    // The tool prints a line such as "answer 0"; it is trimmed so that tests can compare it
    // exactly.
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// Runs the application's event loop, as the updater does, until something
// ends it; 99 when nothing did within timeoutMs.
int TestUpdateWindow::runUntilExit(const std::function<void()> &action, int timeoutMs)
{
    // The action starts from inside the event loop. Called before exec, an exit it asks for would
    // have no effect and the loop would run on to the watchdog.
    QTimer::singleShot(0, action);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    // The timer is local, so it dies with this call and cannot end a later event loop.
    watchdog.start(timeoutMs);
    return QCoreApplication::exec();
}

void TestUpdateWindow::downloadProgressText_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value");
    QTest::newRow("1023 KB/s") << 1023 << 40 << "下载进度 : 40%  下载速度 : 1023Kb/s" << "40";
    // From 1024 on the speed is shown in M/s as a whole number: 1024 / 1024 gives 1, and 2047 /
    // 1024 is cut to 1, not rounded to 2.
    QTest::newRow("1024 KB/s") << 1024 << 40 << "下载进度 : 40%  下载速度 : 1M/s" << "40";
    QTest::newRow("2047 KB/s") << 2047 << 41 << "下载进度 : 41%  下载速度 : 1M/s" << "41";
    // A percentage above 100 is shown as its remainder, 150 giving 50, but exactly 100 stays 100,
    // as the next row checks.
    QTest::newRow("150 %") << 5 << 150 << "下载进度 : 50%  下载速度 : 5Kb/s" << "50";
    QTest::newRow("100 %") << 5 << 100 << "下载进度 : 100%  下载速度 : 5Kb/s" << "100";
    QTest::newRow("widest") << 1023 << 100 << "下载进度 : 100%  下载速度 : 1023Kb/s" << "100";
}

void TestUpdateWindow::downloadProgressText()
{
    QFETCH(int, speed);
    QFETCH(int, percent);
    QFETCH(QString, text);
    QFETCH(QString, value);
    Window w = openWindow(false);
    // The slot the download reports to is called directly, so the text is checked without any
    // transfer.
    w->setLoadInfoToUiSlot(speed, percent);
    QCOMPARE(label(w.get(), "progressLabel")->text(), text);
    QCOMPARE(w->progressValue(), value);
    // The whole line in sight, not cut at both ends.
    const QString cut = ZelkWindowFit::labelProblem(label(w.get(), "progressLabel"));
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
}

void TestUpdateWindow::installProgressText()
{
    Window w = openWindow(false);
    // 0 has a text of its own, that the installation is being prepared; a percentage appears only
    // above 0.
    w->doneInstallProgress(0);
    QCOMPARE(label(w.get(), "progressLabel")->text(), QStringLiteral("准备安装..."));
    QCOMPARE(w->progressValue(), QStringLiteral("0"));
    w->doneInstallProgress(37);
    QCOMPARE(label(w.get(), "progressLabel")->text(), QStringLiteral("安装进度 : 37%"));
    QCOMPARE(w->progressValue(), QStringLiteral("37"));
}

void TestUpdateWindow::retryAfterBrokenDownloadResumes()
{
    Window w = openWindow(false);
    QVERIFY(waitForNewVersion(w.get()));
    // Every answer breaks off halfway, and then the server fails until the
    // library gives up.
    QVERIFY(startDownload(w.get(), {{QStringLiteral("rate"), 200000}, {QStringLiteral("truncate"), true}}));
    // Replaces the fault given to startDownload. By now part of the package is on disk, so the
    // failure leaves something to resume.
    setFault({{QStringLiteral("status"), 503}});
    QPushButton *cancel = button(w.get(), "cancelButton");
    // The cancel button becomes the retry button when the download is given up. The stage stays
    // Downloading, since only the transfer failed.
    QTRY_VERIFY_WITH_TIMEOUT(cancel->isVisible() && cancel->text() == QStringLiteral("重试"), 60000);
    QCOMPARE(w->stage(), int(VekUpdateMainWindow::Downloading));
    QVERIFY(!label(w.get(), "progressLabel")->isVisible());
    QVERIFY(QFileInfo::exists(m_world.package() + QStringLiteral(".tmp")));
    QVERIFY(QFileInfo::exists(m_world.package() + QStringLiteral(".tmp.cfg")));

    // Slow enough that the rest cannot arrive during the test.
    m_world.web().control({{QStringLiteral("cmd"), QStringLiteral("clear")}});
    setFault({{QStringLiteral("rate"), 20000}});
    // Counted before the click, so that requests of the first download are not taken for the
    // retry's.
    const int before = m_world.requests(QStringLiteral("/files/")).size();
    cancel->click();
    QVERIFY(!cancel->isVisible());
    QVERIFY(label(w.get(), "progressLabel")->isVisible());
    // The partial package is picked up where it broke off.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The log gets a request when it ends, not when it comes in. At this low rate a
            // resumed transfer can show up late, hence the long limit.
            const auto all = m_world.requests(QStringLiteral("/files/"));
            for (int i = before; i < all.size(); ++i)
                if (all.at(i).method == QLatin1String("GET") && rangeStart(all.at(i).range) > 0)
                    return true;
            return false;
        }(),
        90000);
}

void TestUpdateWindow::busyQuery()
{
    Window w = openWindow(false);
    QVERIFY(waitForNewVersion(w.get()));
    // Checking: answered 0, nothing changes.
    QCOMPARE(sendBusyQuery(), QStringLiteral("answer 0"));
    QCOMPARE(w->stage(), int(VekUpdateMainWindow::Checking));

    // Downloading: answered 0, the download stops and keeps its files.
    QVERIFY(startDownload(w.get()));
    // While downloading, the query does more than ask: the window also pauses the download. During
    // an installation the answer is 1 instead, as wholeUpdate checks.
    QCOMPARE(sendBusyQuery(), QStringLiteral("answer 0"));
    QVERIFY(VekUpdateDownloadThread::instance()->wait(ZelkTestHangMs));
    // Gives the server time to log the transfers that were just broken off, so that they fall into
    // the count taken below.
    QTest::qWait(300);
    const QString tmp = m_world.package() + QStringLiteral(".tmp");
    const int requests = m_world.requests(QStringLiteral("/files/")).size();
    QVERIFY(QFileInfo::exists(tmp));
    QVERIFY(QFileInfo::exists(tmp + QStringLiteral(".cfg")));
    // Long enough for a worker that was still alive to ask again; the same number of requests
    // afterwards shows that the pause holds.
    QTest::qWait(1500);
    QCOMPARE(m_world.requests(QStringLiteral("/files/")).size(), requests);
    QVERIFY(QFileInfo::exists(tmp));
    QVERIFY(!QFileInfo::exists(m_world.package()));
}

void TestUpdateWindow::busyQueryWhileTheSizeQueryWaits()
{
    Window w = openWindow(false);
    QVERIFY(waitForNewVersion(w.get()));
    // The start's size query is answered late; the transfer after it is a
    // trickle, so nothing can complete between the start and the pause.
    setFault({{QStringLiteral("rate"), 100000}});
    // Set after the general fault and for one request only, so just the size query waits. Its 15 s
    // exceed the 5 s the sending tool allows, so a window whose thread waited for the server could
    // not answer in time.
    QCOMPARE(m_world.web()
                 .control({{QStringLiteral("cmd"), QStringLiteral("fault")},
                           {QStringLiteral("path"), QStringLiteral("/files/update/5.2.0.1.exe")},
                           {QStringLiteral("delay"), 15000},
                           {QStringLiteral("count"), 1}})
                 .value(QStringLiteral("ok"))
                 .toBool(),
             true);
    // Requests are counted as they come and logged as they end.
    const QString file = QStringLiteral("/files/update/5.2.0.1.exe");
    // Asks the service for its counter of this file; a path it has not counted yet gives 0.
    const auto arrived = [&] {
        return m_world.web()
            .control({{QStringLiteral("cmd"), QStringLiteral("requests")}})
            .value(QStringLiteral("requests"))
            .toObject()
            .value(file)
            .toInt();
    };
    const int arrivedBefore = arrived();
    // Only differences from these two values are compared later, so requests of earlier tests do
    // not matter.
    const int endedBefore = m_world.requests(file).size();
    // Debug lines of this process meanwhile (usage records end there).
    ZelkMessageCapture debug(ZelkMessageCapture::Forward::Yes);
    w->doneWaitTimerOut(VekUpdateWaitThread::WaitStartDownload);
    // The line with the opening quote is written when the start is called, the line "start begin"
    // after the size query has its answer. Seeing the first without the second places the test in
    // the wait between them.
    QTRY_VERIFY_WITH_TIMEOUT(!debug.texts().filter(QStringLiteral("ZelkDownloadManager::start \"")).isEmpty(), ZelkTestHangMs);
    // The window's thread answers while the start waits for the server.
    QCOMPARE(sendBusyQuery(), QStringLiteral("answer 0"));
    QVERIFY2(debug.texts().filter(QStringLiteral("ZelkDownloadManager::start begin")).isEmpty(),
             "the size query was answered before the busy query");
    QCOMPARE(w->stage(), int(VekUpdateMainWindow::Downloading));

    // The pause asked meanwhile holds once the start has its answer.
    QVERIFY(VekUpdateDownloadThread::instance()->wait(ZelkTestHangMs));
    QVERIFY(!debug.texts().filter(QStringLiteral("ZelkDownloadManager::start begin")).isEmpty());
    // Every transfer the task began has ended, and none follows.
    QTRY_COMPARE_WITH_TIMEOUT(m_world.requests(file).size() - endedBefore, arrived() - arrivedBefore, ZelkTestHangMs);
    const int arrivals = arrived();
    QVERIFY(arrivals - arrivedBefore >= 1);
    QTest::qWait(1500);
    QCOMPARE(arrived(), arrivals);
    QVERIFY(!QFileInfo::exists(m_world.package()));
    // The text still shows zero progress, so the pause came before any data was reported.
    QCOMPARE(label(w.get(), "progressLabel")->text(), QStringLiteral("下载进度 : 0%  下载速度 : 0Kb/s"));
}

void TestUpdateWindow::lateSignalsOfEarlierJobs_data()
{
    QTest::addColumn<QString>("late");
    QTest::newRow("pause of an earlier window") << "wait";
    QTest::newRow("package of an earlier download") << "download over";
    QTest::newRow("failure of an earlier download") << "download failed";
    QTest::newRow("progress of an earlier download") << "progress";
    QTest::newRow("installer of an earlier window") << "installed";
}

// The wait thread, the download worker and the installer serve the whole
// process; what an earlier job of theirs reports late must not move a
// window that never asked for it.
void TestUpdateWindow::lateSignalsOfEarlierJobs()
{
    QFETCH(QString, late);
    // The row with the finished download needs a package without a fault, since the window would
    // run its installer if it acted on the signal.
    QVERIFY(m_world.makePackage(QString()));
    if (late == QLatin1String("wait")) {
        // An earlier window ends during its last pause.
        Window earlier = openWindow(false);
        // Starts the last pause in the shared wait thread. The window is destroyed at the closing
        // brace, so the pause ends while the next window is open.
        earlier->doneInstall();
    }
    // Debug lines of this process meanwhile (usage records end there).
    ZelkMessageCapture debug(ZelkMessageCapture::Forward::Yes);
    Window w = openWindow(false);
    QVERIFY(waitForNewVersion(w.get()));
    const QString progress = label(w.get(), "progressLabel")->text();
    if (late == QLatin1String("download over")) {
        // A real package is put in place first. Without it the window might stay still merely
        // because the file is missing.
        QVERIFY(QFile::copy(m_world.servedPackage(), m_world.package()));
        emit VekUpdateDownloadThread::instance()->downLoadOver(m_world.package());
    } else if (late == QLatin1String("download failed")) {
        emit VekUpdateDownloadThread::instance()->netWorkError();
    } else if (late == QLatin1String("progress")) {
        // Speed 300 and 57 percent; a window that took this for its own would change its progress
        // text, which is compared below.
        emit VekUpdateDownloadThread::instance()->loadProcess(300, 57);
    } else if (late == QLatin1String("installed")) {
        emit ZelkUpdateInstaller::instance()->installed();
    }
    // Longer than every pause of the window here.
    QTest::qWait(1500);
    QCOMPARE(w->stage(), int(VekUpdateMainWindow::Checking));
    QCOMPARE(label(w.get(), "progressLabel")->text(), progress);
    QVERIFY(button(w.get(), "updateButton")->isVisible());
    QVERIFY(!button(w.get(), "cancelButton")->isVisible());
    // The thread stops when an update ends, so this shows that the late signal did not finish
    // anything.
    QVERIFY(!VekUpdateWaitThread::isStopped());
    QVERIFY(!QFileInfo::exists(m_world.installerLog()));
    // The complete list of screens shown: one more entry would mean that the window had moved on
    // for a moment and come back.
    QCOMPARE(debug.texts().filter(QRegularExpression(QStringLiteral("^screen "))),
             (QStringList{QStringLiteral("screen checking"), QStringLiteral("screen new-version")}));
    QFile::remove(m_world.package());
}

void TestUpdateWindow::zeroSpeedRestartsOnceInSingleMode()
{
    Window w = openWindow(false);
    QVERIFY(waitForNewVersion(w.get()));
    VekUpdateDownloadThread *download = VekUpdateDownloadThread::instance();
    // Set up before the download starts, so the first start counts as 1 and the restart as 2.
    QSignalSpy starts(download, &QThread::started);
    QSignalSpy reports(download, &VekUpdateDownloadThread::loadProcess);
    const int before = m_world.requests(QStringLiteral("/files/")).size();
    // A trickle: every report says 0 KB/s.
    setFault({{QStringLiteral("rate"), 100}});
    w->doneWaitTimerOut(VekUpdateWaitThread::WaitStartDownload);
    QDeadlineTimer restart(ZelkTestHangMs);
    // A plain loop instead of a QTRY macro, so that a failure can report the speeds seen up to
    // then.
    while (starts.count() < 2 && !restart.hasExpired())
        QTest::qWait(50);
    // The speeds reported, should the restart not come: a report of 1 KB/s
    // or more begins the count of ten anew.
    QStringList speeds;
    for (const QList<QVariant> &r : reports)
        speeds << r.at(0).toString();
    QVERIFY2(starts.count() == 2, qPrintable(QStringLiteral("starts %1, speeds %2")
                                                 .arg(starts.count())
                                                 .arg(speeds.join(QLatin1Char(' ')))));
    // Started over from byte 0 over one connection: no Range at all.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const auto all = m_world.requests(QStringLiteral("/files/"));
            for (int i = before; i < all.size(); ++i)
                if (all.at(i).method == QLatin1String("GET") && all.at(i).range.isEmpty())
                    return true;
            return false;
        }(),
        ZelkTestHangMs);
    // Ten more zero reports restart nothing: once per process.
    const int seen = reports.count();
    // Twelve more reports are enough to reach the count of ten a second time; the number of starts
    // must still be 2.
    QTRY_VERIFY_WITH_TIMEOUT(reports.count() >= seen + 12, ZelkTestHangMs);
    QCOMPARE(starts.count(), 2);
}

void TestUpdateWindow::closeProgram_data()
{
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QString>("press");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<bool>("stillShown");
    QTest::addColumn<QString>("balloon");
    // press is the text of the button to click, or "close" for closing the box itself. An empty
    // balloon column means that no balloon may appear.
    QTest::newRow("downloading, to background") << "downloading" << "转后台更新" << "您确认要取消本次更新吗" << false
                                                << "balloon TorvanZelk更新|已为您转入后台更新";
    QTest::newRow("downloading, box closed") << "downloading" << "close" << "您确认要取消本次更新吗" << true << "";
    QTest::newRow("installing, refused") << "installing" << "OK" << "正在进行关键更新,此时取消会导致Zelk异常" << true << "";
}

void TestUpdateWindow::closeProgram()
{
    QFETCH(QString, stage);
    QFETCH(QString, press);
    QFETCH(QString, boxText);
    QFETCH(bool, stillShown);
    QFETCH(QString, balloon);
    // An installer that runs until it is ended, so the stage holds.
    QVERIFY(m_world.makePackage(stage == QLatin1String("installing") ? QStringLiteral("hang") : QString()));
    Window w = openWindow(false);
    QVERIFY(waitForNewVersion(w.get()));
    if (stage == QLatin1String("downloading")) {
        QVERIFY(startDownload(w.get()));
    } else {
        QVERIFY(QFile::copy(m_world.servedPackage(), m_world.package()));
        // Hands the window a finished package directly, so the installing rows need no download.
        w->doneLoadOver(m_world.package());
        // The log appears once the installer process runs. Before that, the stage alone would not
        // show that there is an installer to protect.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_world.installerLog()), ZelkTestHangMs);
        QCOMPARE(w->stage(), int(VekUpdateMainWindow::Installing));
    }
    const int stageBefore = w->stage();
    QString shown;
    // Has to be arranged before closeProgram, which shows a modal box and returns only after it
    // has been answered.
    ZelkModal::whenShown([&](QWidget *box) {
        shown = textOfBox(box);
        ZelkModal::clickIn(box, press);
    });
    w->closeProgram();
    QVERIFY2(shown.contains(boxText), qPrintable(shown));
    QVERIFY(!VekUpdateWaitThread::isStopped());
    QCOMPARE(w->stage(), stageBefore);
    // Without a tray the window is minimised and not hidden, so both have to be looked at.
    QCOMPARE(w->isVisible() && !w->isMinimized(), stillShown);
    QCOMPARE(m_tray.filter(QStringLiteral("balloon")).join(QLatin1Char('\n')), balloon);
    if (stage == QLatin1String("installing")) {
        // The installer goes on: the runner still has it.
        QTest::qWait(300);
        QCOMPARE(w->stage(), int(VekUpdateMainWindow::Installing));
    }
    // An installing test waits for this log to appear and wholeUpdate compares its whole content,
    // so nothing may stay behind.
    QFile::remove(m_world.installerLog());
}

void TestUpdateWindow::trayActivation_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("shown");
    // Only a click and a double click bring the window back; the other two reasons must leave it
    // in the background.
    QTest::newRow("click") << int(QSystemTrayIcon::Trigger) << true;
    QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << true;
    QTest::newRow("menu") << int(QSystemTrayIcon::Context) << false;
    QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << false;
}

void TestUpdateWindow::trayActivation()
{
    QFETCH(int, reason);
    QFETCH(bool, shown);
    Window w = openWindow(false);
    // Background mode: with no tray here the window is minimised.
    w->updateByHideUI();
    QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible() || w->isMinimized(), ZelkTestHangMs);
    // Emitting the icon's signal stands in for the user's click, so no real system tray is needed.
    emit w->trayIcon()->activated(QSystemTrayIcon::ActivationReason(reason));
    QCOMPARE(w->isVisible() && !w->isMinimized(), shown);
}

void TestUpdateWindow::trayMenuQuitAsksFirst()
{
    QVERIFY(m_world.makePackage(QString()));
    Window w = openWindow(false);
    QVERIFY(waitForNewVersion(w.get()));
    QVERIFY(startDownload(w.get()));
    const QList<QAction *> actions = w->trayIcon()->contextMenu()->actions();
    QVERIFY(!actions.isEmpty());
    QCOMPARE(actions.first()->text(), QStringLiteral("退出(&Q)"));
    // Quitting from the tray during a download asks as the close button does.
    QString shown;
    ZelkModal::whenShown([&](QWidget *box) {
        shown = textOfBox(box);
        ZelkModal::clickIn(box, QStringLiteral("close"));
    });
    // Returns only when the box has been closed, so the checks below see the window after the
    // question.
    actions.first()->trigger();
    QVERIFY2(shown.contains(QStringLiteral("您确认要取消本次更新吗")), qPrintable(shown));
    QCOMPARE(w->stage(), int(VekUpdateMainWindow::Downloading));
    // Closing the box without choosing a button leaves the window and the download stage as they
    // were.
    QVERIFY(w->isVisible());
    QVERIFY(!VekUpdateWaitThread::isStopped());
}

void TestUpdateWindow::checkFailureThenRetry_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<bool>("timesOut");
    QTest::newRow("server error") << QJsonObject{{QStringLiteral("status"), 500}} << false;
    // The server holds its answer for 20 s, far longer than the window waits.
    QTest::newRow("no answer within 6 s")
        << QJsonObject{{QStringLiteral("delay"), 20000}} << true;
}

void TestUpdateWindow::checkFailureThenRetry()
{
    QFETCH(QJsonObject, fault);
    QFETCH(bool, timesOut);
    // Only the first query fails.
    QJsonObject command = fault;
    command.insert(QStringLiteral("cmd"), QStringLiteral("fault"));
    command.insert(QStringLiteral("path"), InfoPath);
    // With the count at 1 the retry gets a normal answer without the fault being cleared.
    command.insert(QStringLiteral("count"), 1);
    QCOMPARE(m_world.web().control(command).value(QStringLiteral("ok")).toBool(), true);
    const int before = m_world.requests(InfoPath).size();

    // Debug lines of this process meanwhile (usage records end there).
    ZelkMessageCapture debug(ZelkMessageCapture::Forward::Yes);
    QElapsedTimer clock;
    // Started before the window opens, because opening it begins the check.
    clock.start();
    Window w = openWindow(false);
    QPushButton *cancel = button(w.get(), "cancelButton");
    QTRY_VERIFY_WITH_TIMEOUT(cancel->text() == QStringLiteral("重试"), ZelkTestHangMs);
    const qint64 failedAfter = clock.elapsed();
    QVERIFY(cancel->isVisible());
    QVERIFY(!label(w.get(), "statusLabel")->isVisible());
    QCOMPARE(w->stage(), int(VekUpdateMainWindow::Checking));
    // The quotes belong to the text, as QDebug puts them around a QString.
    const bool timeOutRecorded = debug.texts().contains(QStringLiteral("\"检测升级\" \"超时\""));
    QCOMPARE(timeOutRecorded, timesOut);
    if (timesOut) {
        // The window's own time-out ends the check, not the server (a
        // coarse timer may fire up to 5 % early).
        QVERIFY2(failedAfter >= 5600, qPrintable(QString::number(failedAfter)));
        QVERIFY2(failedAfter < 19000, qPrintable(QString::number(failedAfter)));
    }

    cancel->click();
    QCOMPARE(cancel->text(), QStringLiteral("取消"));
    QVERIFY(label(w.get(), "statusLabel")->isVisible());
    QVERIFY(waitForNewVersion(w.get()));
    QCOMPARE(label(w.get(), "newVersionLabel")->text(), QStringLiteral("发现新版本:5.2.0.1"));
    // One failed query and one for the click on retry: the window does not ask again by itself.
    QCOMPARE(m_world.requests(InfoPath).size() - before, 2);
}

void TestUpdateWindow::wholeUpdate()
{
    // Installs with pauses, so the window is seen while it installs.
    QVERIFY(m_world.makePackage(QStringLiteral("slow")));
    const QString before = ZelkUpdateTestWorld::readText(m_world.webLog());
    Window w = openWindow(true);
    // Starts with the stage the window opens in, since the timer below adds changes only.
    QList<int> stages{w->stage()};
    QStringList progressTexts;
    QStringList tips;
    QString newVersion;
    QString current;
    QString busyAnswer;
    QString refusal;
    bool askedWhileInstalling = false;
    QTimer watch;
    // Looks at the window every 5 ms and notes a value only when it differs from the last one, so
    // the lists keep short-lived texts in the order they appeared.
    connect(&watch, &QTimer::timeout, [&] {
        if (stages.last() != w->stage())
            stages << w->stage();
        const QString progress = label(w.get(), "progressLabel")->text();
        if (progressTexts.isEmpty() || progressTexts.last() != progress)
            progressTexts << progress;
        const QString tip = w->trayIcon()->toolTip();
        if (tips.isEmpty() || tips.last() != tip)
            tips << tip;
        if (label(w.get(), "newVersionLabel")->isVisible()) {
            // Copied while the labels are visible, because the later stages need not show them any
            // more.
            newVersion = label(w.get(), "newVersionLabel")->text();
            current = label(w.get(), "currentVersionLabel")->text();
        }
        if (w->stage() == VekUpdateMainWindow::Installing && !askedWhileInstalling
            && QFileInfo::exists(m_world.installerLog())) {
            // Set before the query, which runs the event loop while it waits. This timer fires
            // again meanwhile and would otherwise ask a second time from inside the first.
            askedWhileInstalling = true;
            busyAnswer = sendBusyQuery();
            ZelkModal::whenShown([&](QWidget *box) {
                refusal = textOfBox(box);
                ZelkModal::clickIn(box, QStringLiteral("OK"));
            });
            // The window refuses to close during the installation and only shows its box. The
            // update must still reach its end afterwards.
            w->closeProgram();
        }
    });
    watch.start(5);
    // Nothing has to be triggered, as the window opened in start mode goes through the update by
    // itself. 0 is the updater's own end, 99 the watchdog.
    const int code = runUntilExit([] {}, 120000);
    watch.stop();
    QCOMPARE(code, 0);
    // The last change can fall between the final look of the timer and the end of the loop.
    if (stages.last() != w->stage())
        stages << w->stage();
    QCOMPARE(stages, (QList<int>{1, 2, 3, 4}));
    QCOMPARE(newVersion, QStringLiteral("发现新版本:5.2.0.1"));
    QCOMPARE(current, QStringLiteral("当前版本 : 5.2.0.0"));
    QVERIFY2(progressTexts.contains(QStringLiteral("正在初始化下载信息...")), qPrintable(progressTexts.join('|')));
    QVERIFY2(progressTexts.contains(QStringLiteral("准备安装...")), qPrintable(progressTexts.join('|')));
    QVERIFY2(progressTexts.contains(QStringLiteral("安装进度 : 100%")), qPrintable(progressTexts.join('|')));
    // Only the form is checked, as speed and percentage depend on the machine; both units are
    // accepted.
    QVERIFY2(!progressTexts.filter(QRegularExpression(QStringLiteral("^下载进度 : \\d+%  下载速度 : \\d+(Kb|M)/s$"))).isEmpty(),
             qPrintable(progressTexts.join('|')));
    // The tray follows the stage: empty while checking, the two progress
    // texts, then the success text.
    QVERIFY2(!tips.filter(QRegularExpression(QStringLiteral("^TorvanZelk更新      \\n下载中 : \\d+%$"))).isEmpty(),
             qPrintable(tips.join('|')));
    QVERIFY2(!tips.filter(QRegularExpression(QStringLiteral("^TorvanZelk更新      \\n安装中 : \\d+%$"))).isEmpty(),
             qPrintable(tips.join('|')));
    QCOMPARE(w->trayIcon()->toolTip(), QStringLiteral("TorvanZelk更新     \n恭喜!更新完成"));
    QCOMPARE(busyAnswer, QStringLiteral("answer 1"));
    QVERIFY2(refusal.contains(QStringLiteral("正在进行关键更新")), qPrintable(refusal));

    // Installed, package gone, the loader started the new program.
    QCOMPARE(getFileVersion(m_world.bin() + QStringLiteral("/Zelk")), QStringLiteral("5.2.0.1"));
    QVERIFY(!QFileInfo::exists(m_world.package()));
    // The log must hold this one line and nothing else, so the installer ran with exactly these
    // arguments.
    QCOMPARE(ZelkUpdateTestWorld::readText(m_world.installerLog()).trimmed(), QStringLiteral("/VERYSILENT -progress -update"));
    QTRY_COMPARE_WITH_TIMEOUT(ZelkUpdateTestWorld::readText(m_world.loaderLog()).trimmed(), QStringLiteral("-Force"), ZelkTestHangMs);
    // The loader wrote its own log above; this record comes from the program it started, which got
    // the same argument. Both are separate processes and may write after the event loop has ended,
    // hence the waiting.
    QTRY_COMPARE_WITH_TIMEOUT(ZelkUpdateTestWorld::readText(m_world.recordLog()).trimmed(), QStringLiteral("-Force"), ZelkTestHangMs);
    QVERIFY(VekUpdateWaitThread::isStopped());
}

void TestUpdateWindow::closeProgramEnds_data()
{
    QTest::addColumn<bool>("downloading");
    QTest::newRow("checking: at once") << false;
    QTest::newRow("downloading: confirmed") << true;
}

void TestUpdateWindow::closeProgramEnds()
{
    QFETCH(bool, downloading);
    // The package from wholeUpdate installs slowly; this puts a plain one in its place.
    QVERIFY(m_world.makePackage(QString()));
    Window w = openWindow(false);
    if (downloading) {
        QVERIFY(waitForNewVersion(w.get()));
        QVERIFY(startDownload(w.get()));
    }
    QStringList shown;
    const int code = runUntilExit(
        [&] {
            if (downloading) {
                // Arranged inside the action, right before the call that shows the box. While
                // checking there is no question, so nothing is arranged then.
                ZelkModal::whenShown([&](QWidget *box) {
                    shown << textOfBox(box);
                    ZelkModal::clickIn(box, QStringLiteral("确认取消"));
                });
            }
            w->closeProgram();
        },
        30000);
    QCOMPARE(code, 0);
    // One box while downloading, none while checking, where closing ends the updater at once.
    QCOMPARE(shown.size(), downloading ? 1 : 0);
    // The window is destroyed first, so the files are checked as they remain after it has gone.
    w.reset();
    if (downloading) {
        // Paused, not cancelled: the next run resumes.
        QVERIFY(QFileInfo::exists(m_world.package() + QStringLiteral(".tmp")));
        QVERIFY(QFileInfo::exists(m_world.package() + QStringLiteral(".tmp.cfg")));
    }
}

ZELK_TEST_GUI_MAIN(TestUpdateWindow)
#include "tst_updatewindow.moc"
