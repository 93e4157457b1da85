#include "Base/ZelkConstants.h"
#include "Common/system/VekMutexUtils.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/windowmessage/PlatformMessageSender.h"
#include "Update/ZelkUpdateInstallSteps.h"
#include "ZelkTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>

using State = ZelkUpdateInstallSteps::State;
// Needed so that a list of states can be a column of a test data table, which stores its cells as
// QVariant.
Q_DECLARE_METATYPE(QList<State>)

// The steps around the installer as states: ending the main program and
// starting it again through the loader, each wait bounded, none of them
// holding up the thread that runs them. The main program is the stand-in
// under a name of its own, so that no other program of the user is ended.
class TestUpdateInstallSteps : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void endMainProgram_data();
    void endMainProgram();
    void restartMainProgram_data();
    void restartMainProgram();
    void restartWithoutLoader();

private:
    bool startMain(bool stays);
    QString mainLog() const { return m_env.path(QStringLiteral("main.log")); }
    QString loaderLog() const { return m_env.path(QStringLiteral("loader.log")); }
    QString package() const { return m_env.path(QStringLiteral("prefix/Core/Common/5.2.0.1.exe")); }
    static QString readText(const QString &path);
    // Starts the step and runs until done (its last signal) or the bound;
    // records every state and whether a timer of this thread went on
    // ticking while the step waited.
    bool runSteps(ZelkUpdateInstallSteps &steps, const std::function<void()> &start, QSignalSpy &done,
                  QList<State> *states, bool *tickedWhileWaiting);

    ZelkTestEnvironment m_env;
    QString m_mainProgram;
    // A member and not a local, so that cleanup() can still end the process when a failed check
    // has left the test early.
    QProcess m_main;
};

namespace {

const QString MainName = QStringLiteral("ZelkStepsMain");

// Brings the waits down to test time. Closing is given 600 ms at 20 ms a look, about 30 looks; a
// restart gives up after 300 looks, about 6 seconds, and ends the main program from the third look
// on.
ZelkUpdateInstallSteps::Periods shortPeriods()
{
    ZelkUpdateInstallSteps::Periods p;
    p.askCloseMs = 2000;
    p.closeWaitMs = 600;
    p.closePollMs = 20;
    p.restartPollMs = 20;
    p.terminateFromPass = 3;
    p.restartPasses = 300;
    p.settleMs = 50;
    return p;
}

} // namespace

void TestUpdateInstallSteps::initTestCase()
{
    qRegisterMetaType<State>();
    m_mainProgram = m_env.path(QStringLiteral("prefix/Core/Bin/") + MainName);
    QVERIFY(QDir().mkpath(QFileInfo(m_mainProgram).absolutePath()));
    QVERIFY(QFile::copy(qEnvironmentVariable("ZELK_FAKE_MAIN"), m_mainProgram));
    // The loader lies in the core folder ("InstallPath"); with no Bin/Zelk
    // beside it, it only records its arguments.
    const QString loader = m_env.path(QStringLiteral("prefix/Core/ZelkLoader"));
    QVERIFY(QFile::copy(qEnvironmentVariable("ZELK_LOADER"), loader));
    // Both copies are started as programs, so the owner's execute right is set whatever rights
    // their sources had.
    for (const QString &program : {m_mainProgram, loader})
        QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    PlatformRegistry::setString(ZelkRegKeys::Root, ZelkCommonConstants::InstallPath, m_env.path(QStringLiteral("prefix/Core")));
    // Set in this process's environment because the loader is started by the steps and not by the
    // test; it inherits the variable from here.
    m_env.setEnv("ZELK_LOADER_LOG", QFile::encodeName(loaderLog()));
}

void TestUpdateInstallSteps::init()
{
    // The checks search the whole log, so lines from an earlier row would count for this one.
    QFile::remove(mainLog());
    QFile::remove(loaderLog());
    QVERIFY(QDir().mkpath(QFileInfo(package()).absolutePath()));
    QFile file(package());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The content is not looked at. The tests only ask whether the file is still there after a
    // restart.
    file.write("package");
}

void TestUpdateInstallSteps::cleanup()
{
    if (m_main.state() != QProcess::NotRunning) {
        m_main.kill();
        m_main.waitForFinished(5000);
    }
}

QString TestUpdateInstallSteps::readText(const QString &path)
{
    QFile file(path);
    // A missing file reads as empty, so a log can be polled before its writer has created it.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool TestUpdateInstallSteps::startMain(bool stays)
{
    // A copy of the environment for this one child, so that the variable that makes it stay does
    // not carry over into later rows.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELK_FAKE_MAIN_LOG"), mainLog());
    env.insert(QStringLiteral("ZELK_FAKE_MAIN_LIFETIME_MS"), QStringLiteral("60000"));
    if (stays)
        env.insert(QStringLiteral("ZELK_FAKE_MAIN_STAYS"), QStringLiteral("1"));
    m_main.setProcessEnvironment(env);
    m_main.setProcessChannelMode(QProcess::ForwardedChannels);
    m_main.start(m_mainProgram, QStringList());
    if (!m_main.waitForStarted(10000))
        return false;
    // Up once it holds the mutex and shows its window.
    return QTest::qWaitFor(
        [] {
            // The steps act on the window and the mutex. Started before both exist, they could
            // take the main program for absent.
            return VekMutexUtils::isMutexExist(ZelkMainMutexName)
                   && !PlatformMessageSender::findWindowsByProp(QStringLiteral("ZELK_MAIN_FRAME"), 1).isEmpty();
        },
        ZelkTestHangMs);
}

bool TestUpdateInstallSteps::runSteps(ZelkUpdateInstallSteps &steps, const std::function<void()> &start,
                                      QSignalSpy &done, QList<State> *states, bool *tickedWhileWaiting)
{
    *tickedWhileWaiting = false;
    // A timer of 0 ms fires whenever the event loop is free. If a step blocked the thread while
    // waiting, it could not fire in one of the states listed below.
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&] {
        if (steps.state() == State::WaitingForMainProgramToEnd || steps.state() == State::EndingMainProgram
            || steps.state() == State::AskingMainProgramToClose || steps.state() == State::WaitingForMainWindowToClose)
            *tickedWhileWaiting = true;
    });
    tick.start(0);
    // Connected before start(), because the first state change can come during that very call.
    connect(&steps, &ZelkUpdateInstallSteps::stateChanged, [states](State state) { *states << state; });
    start();
    // The signal may already have come inside start(). wait() would then look for a second one and
    // run into its timeout, so the spy is checked first.
    return !done.isEmpty() || done.wait(ZelkTestHangMs);
}

void TestUpdateInstallSteps::endMainProgram_data()
{
    QTest::addColumn<bool>("stays");
    QTest::addColumn<bool>("forced");
    QTest::addColumn<QList<State>>("states");
    QTest::newRow("closes when asked")
        << false << false
        << QList<State>{State::AskingMainProgramToClose, State::WaitingForMainProgramToEnd, State::Idle};
    // The same path with EndingMainProgram added: the forced end comes only after the program was
    // asked and the wait ran out.
    QTest::newRow("stays: ended when the wait runs out")
        << true << true
        << QList<State>{State::AskingMainProgramToClose, State::WaitingForMainProgramToEnd, State::EndingMainProgram,
                        State::Idle};
}

void TestUpdateInstallSteps::endMainProgram()
{
    QFETCH(bool, stays);
    QFETCH(bool, forced);
    QFETCH(QList<State>, states);
    QVERIFY(startMain(stays));
    ZelkUpdateInstallSteps steps;
    steps.setPeriods(shortPeriods());
    steps.setMainProgramName(MainName);
    QSignalSpy ended(&steps, &ZelkUpdateInstallSteps::mainProgramEnded);
    QList<State> seen;
    bool ticked = false;
    QVERIFY(runSteps(steps, [&] { steps.endMainProgram(); }, ended, &seen, &ticked));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().toBool(), forced);
    QCOMPARE(seen, states);
    QCOMPARE(steps.state(), State::Idle);
    QVERIFY(steps.endedMainProgram());
    QVERIFY2(ticked, "the waits held up the thread that runs them");
    // QProcess learns of its child's end through the event loop, which can be later than the
    // steps' own signal.
    QTRY_COMPARE_WITH_TIMEOUT(m_main.state(), QProcess::NotRunning, ZelkTestHangMs);
    QCOMPARE(m_main.exitStatus() == QProcess::CrashExit, forced);
    QVERIFY(!VekMutexUtils::isMutexExist(ZelkMainMutexName));
    // Expected in both rows: the program that stays was also asked before it was ended.
    QVERIFY(readText(mainLog()).contains(QStringLiteral("message 3027")));
    // Closed by itself it says so; ended by force it never gets that far.
    QCOMPARE(readText(mainLog()).contains(QStringLiteral("quit")), !forced);
}

void TestUpdateInstallSteps::restartMainProgram_data()
{
    QTest::addColumn<QString>("main");       // "none", "stays"
    QTest::addColumn<int>("terminateFrom");
    QTest::addColumn<int>("passes");
    QTest::addColumn<bool>("mainEnded");
    QTest::newRow("no main window: at once") << "none" << 3 << 300 << false;
    QTest::newRow("main window stays: ended from the third look") << "stays" << 3 << 300 << true;
    // Ending would begin at look 1000, but the wait is over after 5, about 100 ms. The main
    // program is therefore never ended, and the restart goes on regardless.
    QTest::newRow("main window never goes: the wait runs out") << "stays" << 1000 << 5 << false;
}

void TestUpdateInstallSteps::restartMainProgram()
{
    QFETCH(QString, main);
    QFETCH(int, terminateFrom);
    QFETCH(int, passes);
    QFETCH(bool, mainEnded);
    if (main == QLatin1String("stays"))
        QVERIFY(startMain(true));
    ZelkUpdateInstallSteps steps;
    ZelkUpdateInstallSteps::Periods periods = shortPeriods();
    periods.terminateFromPass = terminateFrom;
    periods.restartPasses = passes;
    steps.setPeriods(periods);
    steps.setMainProgramName(MainName);
    QSignalSpy done(&steps, &ZelkUpdateInstallSteps::restartDone);
    QList<State> seen;
    bool ticked = false;
    QVERIFY(runSteps(steps, [&] { steps.restartMainProgram(package()); }, done, &seen, &ticked));
    QCOMPARE(done.size(), 1);
    // True in each row, even where the old main program is still running: running out of looks
    // does not cancel the restart.
    QCOMPARE(done.first().first().toBool(), true);
    QVERIFY(steps.restarted());
    // The waiting state is entered even with no main window, so the sequence is the same for all
    // rows and only its length differs.
    QCOMPARE(seen, (QList<State>{State::WaitingForMainWindowToClose, State::Settling, State::Idle}));
    // Without a main program there is nothing to wait for, so a tick cannot be expected in that
    // row.
    if (main == QLatin1String("stays"))
        QVERIFY2(ticked, "the wait for the main window held up the thread that runs it");
    QVERIFY(!QFileInfo::exists(package()));
    // The loader is a process of its own and may write its log after restartDone(). It must have
    // been given this single argument.
    QTRY_COMPARE_WITH_TIMEOUT(readText(loaderLog()).trimmed(), QStringLiteral("-Force"), ZelkTestHangMs);
    if (main == QLatin1String("stays")) {
        if (mainEnded)
            QTRY_COMPARE_WITH_TIMEOUT(m_main.state(), QProcess::NotRunning, ZelkTestHangMs);
        else
            QCOMPARE(m_main.state(), QProcess::Running);
    }
}

void TestUpdateInstallSteps::restartWithoutLoader()
{
    // Renamed and not deleted, so that the shared environment can be restored at the end of the
    // test.
    QVERIFY(QFile::rename(m_env.path(QStringLiteral("prefix/Core/ZelkLoader")),
                          m_env.path(QStringLiteral("prefix/Core/ZelkLoader.away"))));
    ZelkUpdateInstallSteps steps;
    steps.setPeriods(shortPeriods());
    QSignalSpy done(&steps, &ZelkUpdateInstallSteps::restartDone);
    // Called directly and not through runSteps(), because the answer has to be there when the call
    // returns.
    steps.restartMainProgram(package());
    // Nothing to wait for: answered at once, nothing started or deleted.
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.first().first().toBool(), false);
    QVERIFY(!steps.busy());
    QVERIFY(!steps.restarted());
    QVERIFY(QFileInfo::exists(package()));
    QVERIFY(QFile::rename(m_env.path(QStringLiteral("prefix/Core/ZelkLoader.away")),
                          m_env.path(QStringLiteral("prefix/Core/ZelkLoader"))));
}

ZELK_TEST_MAIN(TestUpdateInstallSteps)
#include "tst_updateinstallsteps.moc"
