#include "Platform/PlatformCodec.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/PlatformWindowVisibility.h"
#include "Platform/core/PlatformNamedMutex.h"
#include "Platform/windowmessage/PlatformMessageSender.h"
#include "Base/ZelkConstants.h"
#include "Common/bus/VekMessageCenter.h"
#include "Common/bus/VekSignalSlotMessageListener.h"
#include "Common/bus/VekWindowMessaging.h"
#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "Common/system/VekMutexUtils.h"
#include "Common/system/VekWindowUtils.h"
#include "Common/system/ZelkConfigIni.h"
#include "App/ToolBar/ZelkMainTopToolBar.h"
#include "App/ToolBar/ZelkTopToolBarItemFrame.h"
#include "App/MainWindow/VekMainWindow.h"
#include "App/Startup/ZelkApplication.h"
#include "App/Settings/Options/VekOptionsSettingBodyWidget.h"
#include "App/Settings/Options/VekOptionsSettingDialog.h"
#include "App/Startup/ZelkStartup.h"
#include "App/Shared/ZelkExitCodes.h"
#include "App/Update/ZelkUpdateDialog.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestProcess.h"
#include "ZelkTestXServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList fileLines(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                       : QStringList();
}

// One page is enough for a window; the channel list is the demo's native page.
const QByteArray OneChannel = PlatformCodec::toGbk(
    QStringLiteral("[2]\nid=2\nname=任务\ntype=0\nfileName=DemoPage.dll\n"));

} // namespace

// An application folder with its channel list and page, the login and
// usage-trace logs, and the program-wide settings.
struct World
{
    ZelkTestEnvironment env;
    QString bin;
    QString loginLog;
    QString traceLog;

    World()
    {
        bin = env.path(QStringLiteral("Zelk/Core/Bin"));
        QDir().mkpath(bin);
        env.writeFile(QStringLiteral("Zelk/Core/Bin/channel.ini"), OneChannel);
        QDir().mkpath(env.path(QStringLiteral("Zelk/Channels/DemoPage")));
        QFile::link(qEnvironmentVariable("ZELK_DEMO_PAGE_LIBRARY"),
                    env.path(QStringLiteral("Zelk/Channels/DemoPage/libDemoPage.so")));
        loginLog = env.path(QStringLiteral("login-calls.log"));
        traceLog = env.path(QStringLiteral("tracewell.log"));
        env.setEnv("ZELK_APP_DIR", QFile::encodeName(bin));
        env.setEnv("ZELK_LOGIN_CALL_LOG", QFile::encodeName(loginLog));
        env.setEnv("ZELK_TRACEWELL_LOG", QFile::encodeName(traceLog));
        env.setEnv("ZELK_DEMO_PAGE_LOG", QFile::encodeName(env.path(QStringLiteral("demo.log"))));
        ZelkConfigIni::setBaseDir(env.workDir());
    }

    // The calls that decide the loop's course, in order.
    QStringList signInCalls() const
    {
        QStringList calls;
        for (const QString &line : fileLines(loginLog)) {
            if (line == QLatin1String("login") || line == QLatin1String("loginForCompanySwitch")
                || line == QLatin1String("release"))
                calls << line;
        }
        return calls;
    }
};

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void commandWords_data();
    void commandWords();
    void switchNeedsOneLeadingMark_data();
    void switchNeedsOneLeadingMark();
    void recycleBinVerb_data();
    void recycleBinVerb();
    void knowledgeSearchGoesToTheRunningWindow();
    void softMgrParameters_data();
    void softMgrParameters();
    void deletedFilesPageIsPosted();
    void mutexWaitIsBounded();
    void holderWithoutIdIsNotEnded();
    void signInLoopFollowsTheExitCodes();
    void signInLoopBuildsTheTopToolBar();
    void keyEventsReachTheMainWindow();
    void cancelledSignInEndsWithoutAWindow();
    void userValuesClearedBeforeSignIn();
    void secondStartBringsTheFirstForward();
    void programLogNamesEachLinesPlace();
    void secondStartWaitsForASigningInFirst();
    void secondStartWhileAnotherUserGivesTheRuntimeNameBack();
    void secondStartUnderALongFolderHandsOver_data();
    void secondStartUnderALongFolderHandsOver();
    void secondStartEndsOnlyWhatIsNotOnTheScreen_data();
    void secondStartEndsOnlyWhatIsNotOnTheScreen();
    void secondStartKeepsWhatTheUserHas_data();
    void secondStartKeepsWhatTheUserHas();
    void secondStartBringsTheWindowToTheUser_data();
    void secondStartBringsTheWindowToTheUser();
    void displayTakingNoNewClientCostsNoAnswer();
    void loginRequestBringsTheSenderToTheUser_data();
    void loginRequestBringsTheSenderToTheUser();
    void questionGoesWhenResolved_data();
    void questionGoesWhenResolved();
    void oneQuestionAtATime();
    void yesEndsTheInstanceNotAnotherStart();
    void noDisplayToAskOnLeavesTheInstance();
    void frozenDisplayIsNotWaitedOn_data();
    void frozenDisplayIsNotWaitedOn();
    void startInAnotherSessionLeavesTheFirstRunning();
    void secondStartAfterTheSessionFolderWasMadeAgainHandsOver_data();
    void secondStartAfterTheSessionFolderWasMadeAgainHandsOver();
    void longFolderWithoutProcIsExplainedOnce();
    void returnInADialogClicksOnce();
    void setMultiOptionOpensTheMultiVersionPage();
    void escapeOnTheUpdatePromptKeepsRunning_data();
    void escapeOnTheUpdatePromptKeepsRunning();

private:
    ZelkApplication *app() const { return static_cast<ZelkApplication *>(qApp); }
};

void TestStartup::commandWords_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("verbBefore");
    QTest::addColumn<bool>("verbAfter");
    QTest::newRow("Install") << QStringList{QStringLiteral("Install")} << false << true;
    QTest::newRow("blanks and a dash") << QStringList{QStringLiteral(" -install ")} << false << true;
    QTest::newRow("slash, capitals") << QStringList{QStringLiteral("/INSTALL")} << false << true;
    QTest::newRow("Uninstall") << QStringList{QStringLiteral("-Uninstall")} << true << false;
    QTest::newRow("Uninstall with Install runs Install only")
        << QStringList{QStringLiteral("-Uninstall"), QStringLiteral("-Install")} << false << true;
    QTest::newRow("Install with Uninstall keeps the verb")
        << QStringList{QStringLiteral("-Install"), QStringLiteral("-Uninstall")} << true << true;
}

void TestStartup::commandWords()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, verbBefore);
    QFETCH(bool, verbAfter);
    ZelkTestEnvironment env;
    PlatformRegistry::setString(ZelkRegPaths::Root, QStringLiteral("Path"), QStringLiteral("C:\\Torvan\\Zelk"));
    PlatformRegistry::createKey(ZelkStartup::RecycleBinShellKey);
    if (verbBefore)
        PlatformRegistry::createKey(ZelkStartup::FileGuardVerbKey);
    // Both words end the start-up at once: no mutex, no sign-in.
    QCOMPARE(ZelkStartup::start(app(), QStringList{QStringLiteral("Zelk")} + arguments), 0);
    QCOMPARE(PlatformRegistry::keyExists(ZelkStartup::FileGuardVerbKey), verbAfter);
    QVERIFY(!VekMutexUtils::isMutexExist(ZelkMainMutexName));
}

void TestStartup::switchNeedsOneLeadingMark_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("counts");
    QTest::newRow("plain") << QStringLiteral("Install") << true;
    QTest::newRow("dash, blanks") << QStringLiteral(" -install ") << true;
    QTest::newRow("slash") << QStringLiteral("/INSTALL") << true;
    QTest::newRow("two dashes") << QStringLiteral("--install") << false;
    QTest::newRow("longer word") << QStringLiteral("-Installer") << false;
}

void TestStartup::switchNeedsOneLeadingMark()
{
    QFETCH(QString, argument);
    QFETCH(bool, counts);
    QCOMPARE(hasCommandLineSwitch(QStringLiteral("Install"), {QStringLiteral("Zelk"), argument}), counts);
}

void TestStartup::recycleBinVerb_data()
{
    QTest::addColumn<bool>("classKey");
    QTest::addColumn<QString>("productFolder");
    QTest::addColumn<QString>("command");
    QTest::newRow("written") << true << QStringLiteral("C:\\Torvan\\Zelk")
                             << QStringLiteral("\"C:\\Torvan\\Zelk\\VekLoader.exe\" -ShowTvFileGuardDeletedPage");
    QTest::newRow("no recycle-bin class") << false << QStringLiteral("C:\\Torvan\\Zelk") << QString();
    // A quote would close the program's name early and turn the rest
    // into arguments of its own choosing.
    QTest::newRow("quote in the folder") << true << QStringLiteral("C:\\a\" -evil \"b") << QString();
}

void TestStartup::recycleBinVerb()
{
    QFETCH(bool, classKey);
    QFETCH(QString, productFolder);
    QFETCH(QString, command);
    ZelkTestEnvironment env;
    PlatformRegistry::setString(ZelkRegPaths::Root, QStringLiteral("Path"), productFolder);
    const QString classPath = ZelkStartup::RecycleBinShellKey.left(ZelkStartup::RecycleBinShellKey.lastIndexOf('\\'));
    if (classKey)
        PlatformRegistry::createKey(classPath);
    ZelkStartup::installRecycleBinVerb();
    QCOMPARE(PlatformRegistry::keyExists(ZelkStartup::FileGuardVerbKey), !command.isEmpty());
    if (command.isEmpty())
        return;
    QCOMPARE(PlatformRegistry::value(ZelkStartup::FileGuardVerbKey, QString()).toString(),
             QStringLiteral("误删找回Torvan工程"));
    QCOMPARE(PlatformRegistry::value(ZelkStartup::FileGuardVerbKey + QStringLiteral("\\command"), QString()).toString(),
             command);
    ZelkStartup::removeRecycleBinVerb();
    QVERIFY(!PlatformRegistry::keyExists(ZelkStartup::FileGuardVerbKey));
    QVERIFY(PlatformRegistry::keyExists(ZelkStartup::RecycleBinShellKey));
}

// A window of another process, carrying the property, that logs what it gets.
struct Listener
{
    ZelkTestProcess process;
    QString log;

    bool start(const ZelkTestEnvironment &env, const QString &property)
    {
        log = env.path(property + QStringLiteral(".log"));
        return process.start(qEnvironmentVariable("ZELK_MSG_TOOL"),
                             {QStringLiteral("listen"), property, QStringLiteral("--log"), log},
                             QStringLiteral("ready"));
    }
    QStringList lines() const { return fileLines(log); }
};

void TestStartup::knowledgeSearchGoesToTheRunningWindow()
{
    ZelkTestEnvironment env;
    const QStringList arguments = {QStringLiteral("Zelk"), QStringLiteral("-TvSoftMgrParam:"),
                                   QStringLiteral("vekplus:WebAction?search=q"), QStringLiteral("kmsearch=1")};
    // No instance runs: start-up goes on.
    QVERIFY(!ZelkStartup::forwardSoftMgrParam(arguments));

    VekMutexUtils instance;
    instance.createMutex(ZelkMainMutexName);
    Listener window;
    QVERIFY(window.start(env, VekMainWindow::MainFrameProp));
    QVERIFY(ZelkStartup::forwardSoftMgrParam(arguments));
    QTRY_COMPARE_WITH_TIMEOUT(window.lines(), QStringList{QStringLiteral("copydata 0 Knowledge:q kmsearch=1")}, ZelkTestHangMs);
}

void TestStartup::softMgrParameters_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("received"); // the program's arguments; empty: not started
    QTest::newRow("words and quotes") << QStringLiteral("2.1")
                                      << QStringList{QStringLiteral("-TvSoftMgrParam:"), QStringLiteral("install"),
                                                     QStringLiteral("\"a b\""), QStringLiteral("c;rm")}
                                      << QStringList{QStringLiteral("install"), QStringLiteral("a b"),
                                                     QStringLiteral("c;rm")};
    QTest::newRow("version leaving the folder") << QStringLiteral("../../x")
                                                << QStringList{QStringLiteral("-TvSoftMgrParam:"), QStringLiteral("x")}
                                                << QStringList();
    QTest::newRow("no such version") << QStringLiteral("9.9")
                                     << QStringList{QStringLiteral("-TvSoftMgrParam:"), QStringLiteral("x")}
                                     << QStringList();
}

void TestStartup::softMgrParameters()
{
    QFETCH(QString, version);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, received);
    ZelkTestEnvironment env;
    // <root>/Zelk/Core/Bin is the application folder; the software manager
    // lies below the installation root, three levels up.
    env.setEnv("ZELK_APP_DIR", QFile::encodeName(env.path(QStringLiteral("root/Zelk/Core/Bin"))));
    const QString got = env.path(QStringLiteral("softmgr-args"));
    for (const QString &v : {QStringLiteral("2.1"), QStringLiteral("../../x")}) {
        const QString program = env.writeFile(QStringLiteral("root/Channels/TvSoftMgr/%1/TvSoftMgr").arg(v),
                                              "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" + QFile::encodeName(got)
                                                  + "'; done\n");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    PlatformRegistry::setString(ZelkRegPaths::Channels + QStringLiteral("\\TvSoftMgr"), QStringLiteral("Version"),
                                version);
    QVERIFY(ZelkStartup::forwardSoftMgrParam(QStringList{QStringLiteral("Zelk")} + arguments));
    if (received.isEmpty()) {
        QTest::qWait(300);
        QVERIFY(!QFileInfo::exists(got));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(fileLines(got), received, ZelkTestHangMs);
}

void TestStartup::deletedFilesPageIsPosted()
{
    ZelkTestEnvironment env;
    Listener guard;
    QVERIFY(guard.start(env, QStringLiteral("TVFILEGUARD_MAIN_FRAME")));
    // Without a running main program nothing is asked.
    QVERIFY(!ZelkStartup::showFileGuardDeletedPage());
    VekMutexUtils instance;
    instance.createMutex(ZelkMainMutexName);
    QVERIFY(ZelkStartup::showFileGuardDeletedPage());
    QTRY_COMPARE_WITH_TIMEOUT(guard.lines(), QStringList{QStringLiteral("message 3054 0 0")}, ZelkTestHangMs);
}

void TestStartup::mutexWaitIsBounded()
{
    ZelkTestEnvironment env;
    {
        VekMutexUtils other;
        other.createMutex(ZelkMainMutexName);
        QVERIFY(!ZelkStartup::waitForInstanceMutexGone(100));
    }
    QVERIFY(ZelkStartup::waitForInstanceMutexGone(100));
}

// A holder of the instance mutex whose id cannot be read (its file gone) is
// not guessed at: the start neither takes it for ended nor ends it, and
// says so.
void TestStartup::holderWithoutIdIsNotEnded()
{
    ZelkTestEnvironment env;
    const QString name = QStringLiteral("Zelk-holder-without-id");
    ZelkTestProcess holder;
    QVERIFY(holder.startHelper({QStringLiteral("mutex"), name, QStringLiteral("3600")}));
    QDir runtime(env.runtimeDir());
    for (const QString &id : runtime.entryList({QStringLiteral("*.holder-*")}, QDir::Files))
        QVERIFY(runtime.remove(id));
    VekMutexUtils instance;
    QVERIFY(instance.createMutex(name));
    QVERIFY(instance.alreadyExisted());
    QVERIFY(instance.otherHolders().isEmpty());
    env.setEnv("ZELK_APP_INSTANCE_WAIT_MS", "200");
    QTest::ignoreMessage(QtWarningMsg, "another instance runs but shows no main window");
    QCOMPARE(int(ZelkStartup::handOverToRunningInstance(instance)), int(ZelkStartup::HandOver::NoAnswer));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be found.*ending nothing")));
    QVERIFY(!ZelkStartup::endOtherInstances(instance, 200));
    QCOMPARE(holder.process().state(), QProcess::Running);
    QVERIFY(instance.othersHold());
}

void TestStartup::signInLoopFollowsTheExitCodes()
{
    World world;
    // Each pass ends as the window or the company switch would end it.
    QList<std::function<void()>> passes = {
        [] {
            VekLoginLibrary::loginOptionIntf()->switchCompany(QStringLiteral("C1002"));
            QCoreApplication::exit(ZelkExitCodes::SwitchCompanyExitCode);
        },
        [] {
            VekLoginLibrary::loginIntf()->logout();
            QCoreApplication::exit(ZelkExitCodes::SwitchAccountExitCode);
        },
        [] { QCoreApplication::exit(5); },
    };
    QList<QPointer<VekMainWindow>> windows;
    QTimer driver;
    driver.setInterval(10);
    connect(&driver, &QTimer::timeout, [&] {
        VekMainWindow *window = app()->mainWindow();
        if (!window || !app()->property("VekMainWindowIsShowComplete").toBool() || windows.contains(window))
            return;
        windows << window;
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("TorvanZelk"));
        QCOMPARE(app()->property("VekMainWindowWId").toULongLong(), qulonglong(window->winId()));
        if (passes.isEmpty()) {
            QCoreApplication::exit(99);
            return;
        }
        passes.takeFirst()();
    });
    driver.start();
    // A pass that never ends would hang the loop: give up after a minute.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    guard.start(60000);
    QCOMPARE(ZelkStartup::runSignInLoop(app(), {QStringLiteral("Zelk")}), 5);
    guard.stop();
    driver.stop();

    QCOMPARE(windows.size(), 3);
    for (const auto &w : windows)
        QVERIFY(!w); // each pass's window is gone
    QVERIFY(!app()->mainWindow());
    QCOMPARE(world.signInCalls(),
             (QStringList{QStringLiteral("login"), QStringLiteral("release"), QStringLiteral("loginForCompanySwitch"),
                          QStringLiteral("release"), QStringLiteral("login"), QStringLiteral("release")}));
    QVERIFY(fileLines(world.traceLog).contains(QStringLiteral("TerminateUpLoadTraceLog")));
}

void TestStartup::signInLoopBuildsTheTopToolBar()
{
    World world;
    app()->setProperty("ExitCmd", QVariant());
    QList<QPointer<ZelkMainTopToolBar>> bars;
    bool checked = false;
    QTimer driver;
    driver.setInterval(10);
    connect(&driver, &QTimer::timeout, [&] {
        VekMainWindow *window = app()->mainWindow();
        if (!window || !app()->property("VekMainWindowIsShowComplete").toBool())
            return;
        auto *bar = window->findChild<ZelkMainTopToolBar *>(QString(), Qt::FindDirectChildrenOnly);
        if (!bar || bars.contains(bar))
            return;
        bars << bar;
        QCOMPARE(app()->property("ZelkMainTopToolbarWId").toULongLong(), qulonglong(bar->winId()));
        // The window's first channel is the bar's selected item.
        auto *item = qobject_cast<ZelkTopToolBarItemFrame *>(bar->itemRow()->itemAt(1)->widget());
        QVERIFY(item && item->id() == 2);
        QVERIFY(item->captionLabel()->styleSheet().contains(QStringLiteral("#75ceff"), Qt::CaseInsensitive));
        // Counts of the window's pages reach the bar.
        emit window->sigChangeChannelTipNum(2, 7);
        QCOMPARE(item->shownText(), QStringLiteral("任务(7)"));
        // The desktop request hides the window; the close request ends the pass.
        emit bar->sigChangeChannl(ZelkTopToolBarItemFrame::DesktopCode);
        QVERIFY(!window->isVisible());
        checked = true;
        if (bars.size() == 1) {
            QCoreApplication::exit(ZelkExitCodes::SwitchAccountExitCode);
            return;
        }
        emit bar->sigNormalClose();
    });
    driver.start();
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    guard.start(60000);
    QCOMPARE(ZelkStartup::runSignInLoop(app(), {QStringLiteral("Zelk")}), 0);
    guard.stop();
    driver.stop();
    QVERIFY(checked);
    // One bar per pass, each gone with its window.
    QCOMPARE(bars.size(), 2);
    for (const auto &bar : bars)
        QVERIFY(!bar);
    QCOMPARE(app()->property("ExitCmd").toString(), QStringLiteral("-ExitVek"));
}

void TestStartup::keyEventsReachTheMainWindow()
{
    World world;
    auto window = std::make_unique<VekMainWindow>();
    VekSignalSlotMessageListener listener;
    listener.messageIDList() << VekMainWindow::ControlPressed << VekMainWindow::ControlReleased;
    QList<int> seen;
    connect(&listener, &VekSignalSlotMessageListener::sigSendMessage, [&seen](VekMessageID id, QString) { seen << id; });
    VekMessageCenter::registerListener(&listener);
    QLineEdit elsewhere;
    elsewhere.show();

    // Without a main window the application passes keys on as usual.
    QTest::keyClick(&elsewhere, Qt::Key_Control);
    app()->setMainWindow(window.get());
    QTest::keyClick(&elsewhere, Qt::Key_A);
    QTest::keyPress(&elsewhere, Qt::Key_Control);
    QTest::keyRelease(&elsewhere, Qt::Key_Control);
    QTRY_COMPARE_WITH_TIMEOUT(seen, (QList<int>{VekMainWindow::ControlPressed, VekMainWindow::ControlReleased}), ZelkTestHangMs);
    app()->setMainWindow(nullptr);
    VekMessageCenter::unregisterListener(&listener);
}

void TestStartup::cancelledSignInEndsWithoutAWindow()
{
    World world;
    if (VekLoginIntf *login = VekLoginLibrary::loginIntf())
        login->logout();
    world.env.setEnv("ZELK_LOGIN_RESULT", "cancel");
    bool windowSeen = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] { windowSeen = windowSeen || app()->mainWindow(); });
    watch.start(5);
    QCOMPARE(ZelkStartup::runSignInLoop(app(), {QStringLiteral("Zelk")}), 0);
    watch.stop();
    QVERIFY(!windowSeen);
    QVERIFY(!app()->mainWindow());
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY2(!qobject_cast<VekMainWindow *>(w), "a main window was built");
    QCOMPARE(world.signInCalls(), QStringList{QStringLiteral("login")});
    QVERIFY(!fileLines(world.traceLog).contains(QStringLiteral("TerminateUpLoadTraceLog")));
}

void TestStartup::userValuesClearedBeforeSignIn()
{
    ZelkTestEnvironment env;
    env.setEnv("ZELK_APP_DIR", QFile::encodeName(env.path(QStringLiteral("bin"))));
    PlatformRegistry::setString(ZelkRegPaths::Root, QStringLiteral("UserName"), QStringLiteral("someone"));
    PlatformRegistry::setString(ZelkRegPaths::Root, QStringLiteral("LoginUserName"), QStringLiteral("someone"));
    PlatformRegistry::setDWord(ZelkRegPaths::Root, QStringLiteral("UserId"), 42);
    env.writeFile(QStringLiteral("bin/log/Zelk.log2000-01-01"), "old\r\n");
    const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    ZelkStartup::setUpProcess();
    qInstallMessageHandler(previous);
    QCOMPARE(PlatformRegistry::value(ZelkRegPaths::Root, QStringLiteral("UserName")).toString(), QString());
    QCOMPARE(PlatformRegistry::value(ZelkRegPaths::Root, QStringLiteral("LoginUserName")).toString(), QString());
    QCOMPARE(PlatformRegistry::value(ZelkRegPaths::Root, QStringLiteral("UserId")).toUInt(), 0u);
    // The program log's upkeep ran on the same folder.
    QVERIFY(!QFileInfo::exists(env.path(QStringLiteral("bin/log/Zelk.log2000-01-01"))));
}

// Real processes: a copy of the program in a folder of its own, with the
// login stand-in beside it; both share the test's world.
struct ProgramWorld : World
{
    QString program = qEnvironmentVariable("ZELK_PROGRAM_COPY");

    bool startProgram(ZelkTestProcess *process)
    {
        // Before its log is installed the program writes to standard error.
        process->process().setProcessChannelMode(QProcess::MergedChannels);
        process->process().start(program, QStringList());
        return process->process().waitForStarted(ZelkTestHangMs);
    }

    // Asks the program to close (3027, its quit protocol) and waits for it
    // to end; false when it did neither.
    static bool closed(PlatformWindowHandle window, ZelkTestProcess *process)
    {
        PlatformWindowMessage close;
        close.message = VekMainWindow::CloseMessage;
        qint64 reply = 0;
        return PlatformMessageSender::sendMessageTimeout(window, close, ZelkTestHangMs, &reply)
               && process->waitForFinished(ZelkTestHangMs);
    }

    // A session folder of its own ($XDG_RUNTIME_DIR) for the programs and
    // the test; empty when it cannot be made.
    QString useSession()
    {
        const QString session = env.path(QStringLiteral("session"));
        if (!QDir().mkpath(session) || ::chmod(QFile::encodeName(session).constData(), 0700) != 0)
            return QString();
        env.setEnv("ZELK_RUNTIME_DIR", QByteArray());
        env.setEnv("XDG_RUNTIME_DIR", QFile::encodeName(session));
        return session;
    }

    // Starts the program and waits until its main window answers (its
    // start-up is over and its event loop runs); 0 when it does not.
    PlatformWindowHandle startAnswering(ZelkTestProcess *process)
    {
        PlatformWindowHandle window = 0;
        const bool shown = startProgram(process) && QTest::qWaitFor([&window] {
            return (window = findWindowByProp(VekMainWindow::MainFrameProp)) != 0;
        }, ZelkTestHangMs);
        PlatformWindowMessage show;
        show.message = VekMainWindow::ShowWindowMessage;
        qint64 answer = 0;
        if (shown && PlatformMessageSender::sendMessageTimeout(window, show, ZelkTestHangMs, &answer))
            return window;
        qWarning("%s", process->process().peek(1 << 16).constData());
        return 0;
    }
};

void TestStartup::secondStartBringsTheFirstForward()
{
    ProgramWorld world;
    ZelkTestProcess first;
    QVERIFY(world.startProgram(&first));
    QTRY_VERIFY_WITH_TIMEOUT(findWindowByProp(VekMainWindow::MainFrameProp) != 0, ZelkTestHangMs);
    const PlatformWindowHandle window = findWindowByProp(VekMainWindow::MainFrameProp);
    // Hidden first: the second start must bring it back.
    PlatformWindowMessage toggle;
    toggle.message = VekMainWindow::ToggleWindowMessage;
    qint64 answer = 0;
    QVERIFY(PlatformMessageSender::sendMessageTimeout(window, toggle, 5000, &answer));

    ZelkTestProcess second;
    QVERIFY(world.startProgram(&second));
    QVERIFY(second.waitForFinished(ZelkTestHangMs));
    QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY2(second.output().contains("显示主窗口"), second.output().constData());
    QCOMPARE(first.process().state(), QProcess::Running);
    QCOMPARE(findWindowByProp(VekMainWindow::MainFrameProp), window);

    // The first ends by its own quit protocol, with 0.
    PlatformWindowMessage close;
    close.message = VekMainWindow::CloseMessage;
    QVERIFY(PlatformMessageSender::sendMessageTimeout(window, close, 5000, &answer));
    QVERIFY(first.waitForFinished(ZelkTestHangMs));
    QCOMPARE(first.process().exitCode(), 0);
    QVERIFY(!VekMutexUtils::isMutexExist(ZelkMainMutexName));
}

// At the levels below 2 every line of the program's own code names its
// source file, line and function, in every build type: the main program, its
// static libraries and the shared-functions library alike.
void TestStartup::programLogNamesEachLinesPlace()
{
    ProgramWorld world;
    world.env.writeFile(QStringLiteral("Zelk/Core/Bin/config.ini"), "[General]\nLogLevel=0\n");
    ZelkTestProcess program;
    QVERIFY(world.startProgram(&program));
    QTRY_VERIFY_WITH_TIMEOUT(findWindowByProp(VekMainWindow::MainFrameProp) != 0, ZelkTestHangMs);
    PlatformWindowMessage close;
    close.message = VekMainWindow::CloseMessage;
    qint64 answer = 0;
    QVERIFY(PlatformMessageSender::sendMessageTimeout(findWindowByProp(VekMainWindow::MainFrameProp), close, 5000,
                                                      &answer));
    QVERIFY(program.waitForFinished(ZelkTestHangMs));

    const QStringList logs = QDir(world.bin + QStringLiteral("/log")).entryList({QStringLiteral("Zelk.log*")}, QDir::Files);
    QCOMPARE(logs.size(), 1);
    // "Debug:[hh:mm:ss.zzz (file_line_function)] text"
    const QRegularExpression place(QStringLiteral("^\\w+:\\[\\S+ \\((.*)_(\\d+)_(.*)\\)\\] "));
    QSet<QString> placed; // the source folders that named their lines
    QStringList unplaced;
    for (const QString &line : fileLines(world.bin + QStringLiteral("/log/") + logs.first())) {
        const QRegularExpressionMatch m = place.match(line);
        if (!m.hasMatch())
            continue; // a continuation of a text with line breaks
        const QString file = m.captured(1);
        const int at = file.lastIndexOf(QLatin1String("/src/"));
        if (at >= 0 && m.captured(2).toInt() > 0 && !m.captured(3).isEmpty())
            placed.insert(file.mid(at + 5).section(QLatin1Char('/'), 0, 0));
        else if (file.isEmpty())
            unplaced << line;
    }
    // Lines without a place come only from outside code (Qt, the stand-ins).
    for (const char *folder : {"App", "Common", "CommonFunc"})
        QVERIFY2(placed.contains(QLatin1String(folder)),
                 qPrintable(QStringLiteral("no line of src/%1 names its place; unplaced lines:\n%2")
                                .arg(QLatin1String(folder), unplaced.mid(0, 10).join(QLatin1Char('\n')))));
}

void TestStartup::secondStartWaitsForASigningInFirst()
{
    ProgramWorld world;
    world.env.setEnv("ZELK_LOGIN_DELAY_MS", "1500");
    ZelkTestProcess first;
    QVERIFY(world.startProgram(&first));
    QTRY_VERIFY_WITH_TIMEOUT(VekMutexUtils::isMutexExist(ZelkMainMutexName), ZelkTestHangMs);
    // Still signing in: no window yet.
    QCOMPARE(findWindowByProp(VekMainWindow::MainFrameProp), PlatformWindowHandle(0));

    world.env.setEnv("ZELK_LOGIN_DELAY_MS", "0");
    ZelkTestProcess second;
    QVERIFY(world.startProgram(&second));
    QVERIFY(second.waitForFinished(ZelkTestHangMs));
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY2(second.output().contains("显示主窗口"), second.output().constData());
    QCOMPARE(first.process().state(), QProcess::Running);

    qint64 answer = 0;
    PlatformWindowMessage close;
    close.message = VekMainWindow::CloseMessage;
    QVERIFY(PlatformMessageSender::sendMessageTimeout(findWindowByProp(VekMainWindow::MainFrameProp), close, 5000,
                                                      &answer));
    QVERIFY(first.waitForFinished(ZelkTestHangMs));
    QCOMPARE(first.process().exitCode(), 0);
}

// No session runtime folder, as under "su -" or cron. Another user makes
// the name older versions used in the temporary folder before the first
// start and gives it back after it; a second start, from a shell with
// another $TMPDIR, still finds the first instance and hands over to it, and
// what the updater asks of a running program (the mutex, the window) finds
// it too.
void TestStartup::secondStartWhileAnotherUserGivesTheRuntimeNameBack()
{
    if (::getuid() != 0)
        QSKIP("needs root to make a folder of another user");
    ProgramWorld world;
    QString own;
    const QString taken = world.env.withoutSessionRuntime(&own);
    QVERIFY(QDir().mkpath(taken));
    QCOMPARE(::chmod(QFile::encodeName(taken).constData(), 0700), 0);
    QCOMPARE(::chown(QFile::encodeName(taken).constData(), 12345, 12345), 0);

    ZelkTestProcess first;
    QVERIFY(world.startProgram(&first));
    QTRY_VERIFY_WITH_TIMEOUT(findWindowByProp(VekMainWindow::MainFrameProp) != 0, ZelkTestHangMs);
    const PlatformWindowHandle window = findWindowByProp(VekMainWindow::MainFrameProp);
    QVERIFY(VekMutexUtils::isMutexExist(ZelkMainMutexName));
    QVERIFY(QDir(taken).isEmpty());

    QVERIFY(QDir(taken).removeRecursively());
    QVERIFY(QDir().mkpath(world.env.path(QStringLiteral("terminal-tmp"))));
    world.env.setEnv("TMPDIR", QFile::encodeName(world.env.path(QStringLiteral("terminal-tmp"))));
    ZelkTestProcess second;
    QVERIFY(world.startProgram(&second));
    QVERIFY(second.waitForFinished(ZelkTestHangMs));
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY2(second.output().contains("显示主窗口"), second.output().constData());
    QCOMPARE(first.process().state(), QProcess::Running);
    QVERIFY(VekMutexUtils::isMutexExist(ZelkMainMutexName));
    QCOMPARE(findWindowByProp(VekMainWindow::MainFrameProp), window);
    // The locks and sockets live below the user's own home.
    QVERIFY(QFileInfo(own).isDir());

    qint64 answer = 0;
    PlatformWindowMessage close;
    close.message = VekMainWindow::CloseMessage;
    QVERIFY(PlatformMessageSender::sendMessageTimeout(window, close, ZelkTestHangMs, &answer));
    QVERIFY(first.waitForFinished(ZelkTestHangMs));
    QCOMPARE(first.process().exitCode(), 0);
    QVERIFY(!VekMutexUtils::isMutexExist(ZelkMainMutexName));
}

void TestStartup::secondStartUnderALongFolderHandsOver_data()
{
    QTest::addColumn<bool>("session"); // a session folder, else the private one below the home
    QTest::newRow("home of 200 characters, no session folder") << false;
    QTest::newRow("session folder of 200 characters") << true;
}

// The runtime folder's path is longer than a socket address holds: the
// first instance still serves its window and pipes, and a second start
// hands over to it rather than taking it for hung and ending it.
void TestStartup::secondStartUnderALongFolderHandsOver()
{
    QFETCH(bool, session);
    ProgramWorld world;
    if (session) {
        const QString folder = world.env.longFolder(QStringLiteral("session"), 200);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        world.env.setEnv("ZELK_RUNTIME_DIR", QByteArray());
        world.env.setEnv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    } else {
        world.env.withoutSessionRuntime(nullptr, 200);
    }
    world.env.setEnv("ZELK_APP_INSTANCE_WAIT_MS", "3000");

    ZelkTestProcess first;
    const PlatformWindowHandle window = world.startAnswering(&first);
    QVERIFY(window != 0);
    qint64 answer = 0;

    ZelkTestProcess second;
    QVERIFY(world.startProgram(&second));
    QVERIFY(second.waitForFinished(ZelkTestHangMs));
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY2(second.output().contains("显示主窗口"), second.output().constData());
    QCOMPARE(first.process().state(), QProcess::Running);
    QCOMPARE(findWindowByProp(VekMainWindow::MainFrameProp), window);

    PlatformWindowMessage close;
    close.message = VekMainWindow::CloseMessage;
    QVERIFY(PlatformMessageSender::sendMessageTimeout(window, close, ZelkTestHangMs, &answer));
    QVERIFY(first.waitForFinished(ZelkTestHangMs));
    QCOMPARE(first.process().exitCode(), 0);
    QVERIFY(!VekMutexUtils::isMutexExist(ZelkMainMutexName));
    // Every pipe of the program was there to be reached.
    const QString logFolder = world.bin + QStringLiteral("/log/");
    for (const QString &log : QDir(logFolder).entryList({QStringLiteral("Zelk.log*")}, QDir::Files)) {
        for (const QString &line : fileLines(logFolder + log))
            QVERIFY2(!line.contains(QLatin1String("cannot create the pipe")) && !line.contains(QLatin1String("cannot listen")),
                     qPrintable(line));
    }
}

// The programs on an X server of the test's own (Xvfb, no window manager):
// a second start asks the server whether the first one's window is shown.
struct XProgramWorld : ProgramWorld
{
    ZelkTestXServer server;

    bool useX()
    {
        const QByteArray display = server.start();
        if (display.isEmpty())
            return false;
        env.setEnv("DISPLAY", display);
        env.setEnv("QT_QPA_PLATFORM", "xcb");
        return true;
    }

    // What the display says of the main window that a program published.
    static PlatformWindowVisibility::Visibility visibility(PlatformWindowHandle window)
    {
        return PlatformWindowVisibility::of(
            PlatformMessageSender::windowProp(window, VekMainWindow::DisplayWindowProp),
            PlatformMessageSender::windowTextProp(window, VekMainWindow::DisplayProp).toLocal8Bit());
    }

    // Whether the main window is mapped on $DISPLAY (xwininfo, as a user's
    // tool reads it).
    static bool mapped(PlatformWindowHandle window)
    {
        QProcess xwininfo;
        xwininfo.start(QStringLiteral("xwininfo"),
                       {QStringLiteral("-id"),
                        QString::number(PlatformMessageSender::windowProp(window, VekMainWindow::DisplayWindowProp))});
        return xwininfo.waitForFinished(ZelkTestHangMs) && xwininfo.readAllStandardOutput().contains("IsViewable");
    }

    // The box that asks about an instance that does not answer, shown by
    // the process with that pid; an empty place while there is none.
    static QRect questionOf(qint64 pid)
    {
        for (const ZelkTestXServer::NamedWindow &w : ZelkTestXServer::windowsNamed(QStringLiteral("TorvanZelk"))) {
            const QRect place = ZelkTestXServer::geometry(w.id);
            if (w.pid == pid && place.size() == QSize(411, 200))
                return place;
        }
        return QRect();
    }
};

enum class Stop {
    None,
    ForSixSeconds, // longer than the first bound, shorter than the whole wait
    ForGood,
};
Q_DECLARE_METATYPE(Stop)

void TestStartup::secondStartEndsOnlyWhatIsNotOnTheScreen_data()
{
    QTest::addColumn<bool>("hidden");      // the first's main window, before it stops
    QTest::addColumn<Stop>("stop");
    QTest::addColumn<QString>("answer");   // to the question, when it comes
    QTest::addColumn<bool>("firstEnded");  // else it runs on and answers
    QTest::addColumn<bool>("handedOver");  // "显示主窗口" recorded, the second ended with 0
    QTest::newRow("answering") << false << Stop::None << QString() << false << true;
    QTest::newRow("shown, busy for six seconds") << false << Stop::ForSixSeconds << QString() << false << true;
    QTest::newRow("shown, hung, 是") << false << Stop::ForGood << QStringLiteral("是") << true << false;
    QTest::newRow("shown, hung, 否") << false << Stop::ForGood << QStringLiteral("否") << false << false;
    QTest::newRow("hidden, hung") << true << Stop::ForGood << QString() << true << false;
}

// A second start hands over to an instance that answers, waits for one
// whose main window is on the screen while it is busy, and asks the user
// before it ends one that has stopped answering; only an instance whose
// window is not on the screen is ended unasked, and this start goes on.
void TestStartup::secondStartEndsOnlyWhatIsNotOnTheScreen()
{
    QFETCH(bool, hidden);
    QFETCH(Stop, stop);
    QFETCH(QString, answer);
    QFETCH(bool, firstEnded);
    QFETCH(bool, handedOver);
    XProgramWorld world;
    QVERIFY2(world.useX(), "Xvfb did not start");
    world.env.setEnv("ZELK_APP_INSTANCE_WAIT_MS", "3000");
    // Past the first bound, so the question comes after a second wait; the
    // six seconds' stop is waited out at the full length.
    if (stop == Stop::ForGood)
        world.env.setEnv("ZELK_APP_ANSWER_WAIT_MS", "4000");

    ZelkTestProcess first;
    const PlatformWindowHandle window = world.startAnswering(&first);
    QVERIFY(window != 0);
    qint64 reply = 0;
    if (hidden) {
        PlatformWindowMessage toggle;
        toggle.message = VekMainWindow::ToggleWindowMessage;
        QVERIFY(PlatformMessageSender::sendMessageTimeout(window, toggle, ZelkTestHangMs, &reply));
    }
    const auto shownOrNot
        = hidden ? PlatformWindowVisibility::Visibility::NotShown : PlatformWindowVisibility::Visibility::Shown;
    QTRY_COMPARE_WITH_TIMEOUT(XProgramWorld::visibility(window), shownOrNot, ZelkTestHangMs);
    const auto firstPid = pid_t(first.process().processId());
    QDeadlineTimer stopped(6000);
    if (stop != Stop::None)
        QCOMPARE(::kill(firstPid, SIGSTOP), 0);

    ZelkTestProcess second;
    QVERIFY(world.startProgram(&second));
    auto secondSays = [&second] { return QString::fromUtf8(second.process().peek(1 << 20)); };
    if (stop == Stop::ForSixSeconds) {
        QTRY_VERIFY2_WITH_TIMEOUT(secondSays().contains(QLatin1String("does not answer yet")), qPrintable(secondSays()),
                                  ZelkTestHangMs);
        QTest::qWait(int(stopped.remainingTime()));
        QCOMPARE(::kill(firstPid, SIGCONT), 0);
    }
    if (!answer.isEmpty()) {
        QRect box;
        QTRY_VERIFY2_WITH_TIMEOUT(!(box = XProgramWorld::questionOf(second.pid())).isEmpty(),
                                  qPrintable(secondSays()), ZelkTestHangMs);
        QVERIFY2(secondSays().contains(QLatin1String("has not answered for 4000 ms")), qPrintable(secondSays()));
        // 是 and 否, 70 x 26 pixels with their left edges at 95 and 259,
        // 152 pixels below the box's top.
        const QPoint at = box.topLeft() + (answer == QStringLiteral("是") ? QPoint(130, 165) : QPoint(294, 165));
        QVERIFY(ZelkTestXServer::click(at));
    }

    PlatformWindowMessage close;
    close.message = VekMainWindow::CloseMessage;
    if (firstEnded) {
        QVERIFY2(first.waitForFinished(ZelkTestHangMs), qPrintable(secondSays()));
        QCOMPARE(first.process().exitStatus(), QProcess::CrashExit);
        // This start goes on with a main window of its own.
        PlatformWindowHandle fresh = 0;
        QTRY_VERIFY2_WITH_TIMEOUT((fresh = findWindowByProp(VekMainWindow::MainFrameProp)) != 0 && fresh != window,
                                  qPrintable(secondSays()), ZelkTestHangMs);
        QVERIFY(second.process().state() == QProcess::Running);
        QVERIFY(PlatformMessageSender::sendMessageTimeout(fresh, close, ZelkTestHangMs, &reply));
        QVERIFY(second.waitForFinished(ZelkTestHangMs));
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY(!second.output().contains("显示主窗口"));
        return;
    }
    QVERIFY2(second.waitForFinished(ZelkTestHangMs), qPrintable(secondSays()));
    QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process().exitCode(), 0);
    QCOMPARE(second.output().contains("显示主窗口"), handedOver);
    // The first runs on, untouched, and answers once it may.
    QCOMPARE(first.process().state(), QProcess::Running);
    if (stop == Stop::ForGood)
        QCOMPARE(::kill(firstPid, SIGCONT), 0);
    QCOMPARE(findWindowByProp(VekMainWindow::MainFrameProp), window);
    PlatformWindowMessage show;
    show.message = VekMainWindow::ShowWindowMessage;
    QVERIFY(PlatformMessageSender::sendMessageTimeout(window, show, ZelkTestHangMs, &reply));
    QCOMPARE(reply, qint64(1));
    QVERIFY(PlatformMessageSender::sendMessageTimeout(window, close, ZelkTestHangMs, &reply));
    QVERIFY(first.waitForFinished(ZelkTestHangMs));
    QCOMPARE(first.process().exitCode(), 0);
    QVERIFY(!VekMutexUtils::isMutexExist(ZelkMainMutexName));
}

// Where the first instance's main window is, as its user has it.
enum class Place {
    OtherWorkspace,    // the user works on another workspace (the manager unmapped it)
    HiddenToTray,      // hidden by the program itself (3030)
    OtherDisplay,      // shown on its display; the start comes from another display
    HiddenOtherDisplay,// hidden, and the start comes from another display
    BeingMapped,       // shown by the program, which is busy before the display has it, under a CPU hog
};
Q_DECLARE_METATYPE(Place)

void TestStartup::secondStartKeepsWhatTheUserHas_data()
{
    QTest::addColumn<QByteArray>("manager"); // empty: none
    QTest::addColumn<Place>("place");
    QTest::addColumn<bool>("firstEnded"); // else it is kept and handed over to
    QTest::newRow("xfwm4, on another workspace, busy") << QByteArray("xfwm4") << Place::OtherWorkspace << false;
    QTest::newRow("openbox, on another workspace, busy") << QByteArray("openbox") << Place::OtherWorkspace << false;
    QTest::newRow("xfwm4, hidden to the tray, hung") << QByteArray("xfwm4") << Place::HiddenToTray << true;
    QTest::newRow("openbox, hidden to the tray, hung") << QByteArray("openbox") << Place::HiddenToTray << true;
    QTest::newRow("start from another display, shown there, busy") << QByteArray() << Place::OtherDisplay << false;
    QTest::newRow("start from another display, hidden there, hung")
        << QByteArray() << Place::HiddenOtherDisplay << true;
    QTest::newRow("shown, busy before it is mapped, under load") << QByteArray() << Place::BeingMapped << false;
    QTest::newRow("xfwm4, shown, busy before it is mapped, under load")
        << QByteArray("xfwm4") << Place::BeingMapped << false;
}

// A window the user has is never ended unasked: on another workspace (the
// window manager unmaps it), on the display it lives on when the start comes
// from another one, and while its busy program has shown it but the display
// does not have it yet (a loaded machine). A window the program hid itself
// is ended, and this start goes on.
void TestStartup::secondStartKeepsWhatTheUserHas()
{
    QFETCH(QByteArray, manager);
    QFETCH(Place, place);
    QFETCH(bool, firstEnded);
    XProgramWorld world;
    QVERIFY2(world.useX(), "Xvfb did not start");
    if (!manager.isEmpty())
        QVERIFY2(world.server.startWindowManager(manager), manager.constData());
    world.env.setEnv("ZELK_APP_INSTANCE_WAIT_MS", "3000");
    // Long enough for a busy first to answer within, even under load; a
    // start that took the window for not shown ends it at once.
    world.env.setEnv("ZELK_APP_ANSWER_WAIT_MS", "40000");
    const bool hidden = place == Place::HiddenToTray || place == Place::HiddenOtherDisplay;
    const bool otherDisplay = place == Place::OtherDisplay || place == Place::HiddenOtherDisplay;

    ZelkTestProcess first;
    PlatformWindowHandle window = 0;
    std::unique_ptr<ZelkTestProcess> hog;
    // Stopped as stress-ng asks, however the row ends.
    const auto stopHog = [&hog] {
        if (hog && hog->process().state() == QProcess::Running) {
            ::kill(pid_t(hog->pid()), SIGTERM);
            hog->waitForFinished();
        }
    };
    const auto hogStopped = qScopeGuard(stopHog);
    const auto firstPid = [&first] { return pid_t(first.process().processId()); };
    if (place == Place::BeingMapped) {
        // Busy as its first page shows, before the window reaches the display.
        world.env.setEnv("ZELK_DEMO_PAGE_SHOW_BUSY_MS", "6000");
        QVERIFY(world.startProgram(&first));
        const QString demoLog = world.env.path(QStringLiteral("demo.log"));
        QTRY_VERIFY_WITH_TIMEOUT(fileLines(demoLog).join(QLatin1Char('\n')).contains(QLatin1String("busy ")),
                                 ZelkTestHangMs);
        world.env.setEnv("ZELK_DEMO_PAGE_SHOW_BUSY_MS", QByteArray());
        window = findWindowByProp(VekMainWindow::MainFrameProp);
        QVERIFY(window != 0);
        QVERIFY2(!XProgramWorld::mapped(window), "the window reached the display before the page was busy");
        // Every core busy, as the project's load runs have them; in a session
        // of its own, so that its ending signals reach no one else, and
        // bounded should the test not get to stop it.
        hog = std::make_unique<ZelkTestProcess>();
        QVERIFY(hog->start(QStringLiteral("setsid"),
                           {QStringLiteral("stress-ng"), QStringLiteral("--cpu"),
                            QString::number(QThread::idealThreadCount()), QStringLiteral("--quiet"),
                            QStringLiteral("--timeout"), QStringLiteral("300")}));
    } else {
        window = world.startAnswering(&first);
        QVERIFY(window != 0);
        qint64 reply = 0;
        if (hidden) {
            PlatformWindowMessage toggle;
            toggle.message = VekMainWindow::ToggleWindowMessage;
            QVERIFY(PlatformMessageSender::sendMessageTimeout(window, toggle, ZelkTestHangMs, &reply));
            QTRY_COMPARE_WITH_TIMEOUT(XProgramWorld::visibility(window), PlatformWindowVisibility::Visibility::NotShown,
                                      ZelkTestHangMs);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(XProgramWorld::mapped(window), ZelkTestHangMs);
        }
        if (place == Place::OtherWorkspace) {
            QVERIFY(world.server.switchWorkspace(1));
            QTRY_VERIFY_WITH_TIMEOUT(!XProgramWorld::mapped(window), ZelkTestHangMs);
        }
        // Busy (stopped) for a while, or for good where it is to be ended.
        QCOMPARE(::kill(firstPid(), SIGSTOP), 0);
    }
    ZelkTestXServer otherServer;
    if (otherDisplay) {
        const QByteArray display = otherServer.start();
        QVERIFY2(!display.isEmpty(), "the second Xvfb did not start");
        world.env.setEnv("DISPLAY", display);
    }

    ZelkTestProcess second;
    QVERIFY(world.startProgram(&second));
    auto secondSays = [&second] { return QString::fromUtf8(second.process().peek(1 << 20)); };
    PlatformWindowMessage close;
    close.message = VekMainWindow::CloseMessage;
    qint64 reply = 0;
    if (firstEnded) {
        QVERIFY2(first.waitForFinished(ZelkTestHangMs), qPrintable(secondSays()));
        PlatformWindowHandle fresh = 0;
        QTRY_VERIFY2_WITH_TIMEOUT((fresh = findWindowByProp(VekMainWindow::MainFrameProp)) != 0 && fresh != window,
                                  qPrintable(secondSays()), ZelkTestHangMs);
        QVERIFY(PlatformMessageSender::sendMessageTimeout(fresh, close, ZelkTestHangMs, &reply));
        QVERIFY(second.waitForFinished(ZelkTestHangMs));
        QCOMPARE(second.process().exitCode(), 0);
        return;
    }
    if (place != Place::BeingMapped) {
        QTRY_VERIFY2_WITH_TIMEOUT(secondSays().contains(QLatin1String("does not answer yet")),
                                  qPrintable(secondSays()), ZelkTestHangMs);
        // Past the first ask's bound: the start waits on, the first stays.
        QTest::qWait(1000);
        QCOMPARE(first.process().state(), QProcess::Running);
        QCOMPARE(::kill(firstPid(), SIGCONT), 0);
    }
    const bool secondEnded = second.waitForFinished(ZelkTestHangMs);
    stopHog();
    QVERIFY2(secondEnded, qPrintable(QStringLiteral("the second start runs on (the first %1):\n%2")
                                         .arg(first.process().state() == QProcess::Running ? QStringLiteral("runs")
                                                                                           : QStringLiteral("ended"),
                                              QString::fromUtf8(second.output()))));
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY2(second.output().contains("显示主窗口"), second.output().constData());
    QCOMPARE(first.process().state(), QProcess::Running);
    QCOMPARE(findWindowByProp(VekMainWindow::MainFrameProp), window);
    QVERIFY(PlatformMessageSender::sendMessageTimeout(window, close, ZelkTestHangMs, &reply));
    QVERIFY(first.waitForFinished(ZelkTestHangMs));
    QCOMPARE(first.process().exitCode(), 0);
}

// How the user left the first instance's main window before going to
// another workspace.
enum class Left {
    Shown,
    Minimised,
    HiddenToTray,   // 3030
    OptionsOpen,    // 系统设置 (3049), modal, open over it
};
Q_DECLARE_METATYPE(Left)

void TestStartup::secondStartBringsTheWindowToTheUser_data()
{
    QTest::addColumn<QByteArray>("manager"); // empty: none, and no workspaces
    QTest::addColumn<Left>("left");
    const QVector<QPair<const char *, Left>> places = {{"shown", Left::Shown},
                                                      {"minimised", Left::Minimised},
                                                      {"hidden to the tray", Left::HiddenToTray},
                                                      {"with 系统设置 open", Left::OptionsOpen}};
    for (const QByteArray &manager : {QByteArray(), QByteArray("openbox"), QByteArray("xfwm4"), QByteArray("mutter")}) {
        for (const auto &place : places) {
            // Nothing minimises a window where no window manager runs.
            if (manager.isEmpty() && place.second == Left::Minimised)
                continue;
            const QByteArray name = (manager.isEmpty() ? QByteArray("no window manager") : manager) + ", "
                                    + place.first;
            QTest::newRow(name.constData()) << manager << place.second;
        }
    }
}

// A second start, as from a click on the program's icon, brings the running
// instance's window to the user: left on the first workspace (shown,
// minimised, hidden to the tray, or with the modal options dialog over it)
// while the user works on the second, it comes where the user is under every
// window manager, with the dialog, active (the dialog where one is open) and
// with the top toolbar, and the screen never shows another workspace
// meanwhile; the start ends with 0 after "显示主窗口".
void TestStartup::secondStartBringsTheWindowToTheUser()
{
    QFETCH(QByteArray, manager);
    QFETCH(Left, left);
    XProgramWorld world;
    QVERIFY2(world.useX(), "Xvfb did not start");
    if (!manager.isEmpty())
        QVERIFY2(world.server.startWindowManager(manager), manager.constData());
    // The top toolbar: across the top of the screen, 25 pixels high.
    const auto topBarWithUser = [] {
        const QVector<quint32> windows = ZelkTestXServer::stackingOrder();
        return std::any_of(windows.cbegin(), windows.cend(), [](quint32 w) {
            return ZelkTestXServer::geometry(w) == QRect(0, 0, 800, 25) && ZelkTestXServer::onShownWorkspace(w);
        });
    };

    ZelkTestProcess first;
    const PlatformWindowHandle window = world.startAnswering(&first);
    QVERIFY(window != 0);
    const auto shownWindow = quint32(PlatformMessageSender::windowProp(window, VekMainWindow::DisplayWindowProp));
    QVERIFY(shownWindow != 0);
    QTRY_VERIFY_WITH_TIMEOUT(ZelkTestXServer::onShownWorkspace(shownWindow), ZelkTestHangMs);
    QTRY_VERIFY_WITH_TIMEOUT(topBarWithUser(), ZelkTestHangMs);
    qint64 reply = 0;
    quint32 dialog = 0;
    switch (left) {
    case Left::Shown:
        break;
    case Left::Minimised: {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(shownWindow)});
        QVERIFY(xdotool.waitForFinished(ZelkTestHangMs) && xdotool.exitCode() == 0);
        QTRY_VERIFY_WITH_TIMEOUT(ZelkTestXServer::minimised(shownWindow), ZelkTestHangMs);
        break;
    }
    case Left::HiddenToTray: {
        PlatformWindowMessage toggle;
        toggle.message = VekMainWindow::ToggleWindowMessage;
        QVERIFY(PlatformMessageSender::sendMessageTimeout(window, toggle, ZelkTestHangMs, &reply));
        QTRY_COMPARE_WITH_TIMEOUT(XProgramWorld::visibility(window), PlatformWindowVisibility::Visibility::NotShown,
                                  ZelkTestHangMs);
        break;
    }
    case Left::OptionsOpen: {
        PlatformWindowMessage options;
        options.message = VekMainWindow::OptionsPageMessage;
        QVERIFY(PlatformMessageSender::sendMessageTimeout(window, options, ZelkTestHangMs, &reply));
        const qint64 pid = first.pid();
        QTRY_VERIFY_WITH_TIMEOUT(([&dialog, pid] {
                                     for (const auto &w : ZelkTestXServer::windowsNamed(QStringLiteral("系统设置")))
                                         dialog = w.pid == pid ? w.id : dialog;
                                     return dialog != 0 && ZelkTestXServer::onShownWorkspace(dialog);
                                 }()),
                                 ZelkTestHangMs);
        if (!manager.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(ZelkTestXServer::activeWindow(), dialog, ZelkTestHangMs);
        break;
    }
    }
    if (!manager.isEmpty()) {
        QVERIFY(world.server.switchWorkspace(1));
        QTRY_VERIFY_WITH_TIMEOUT(!ZelkTestXServer::onShownWorkspace(shownWindow), ZelkTestHangMs);
        QTRY_VERIFY_WITH_TIMEOUT(!topBarWithUser(), ZelkTestHangMs);
        if (dialog)
            QTRY_VERIFY_WITH_TIMEOUT(!ZelkTestXServer::onShownWorkspace(dialog), ZelkTestHangMs);
    }
    // Every workspace the screen shows from here on.
    const ZelkTestWorkspaceWatch watch;
    const QVector<int> stayed = manager.isEmpty() ? QVector<int>() : QVector<int>{1};
    QTRY_COMPARE_WITH_TIMEOUT(watch.shown(), stayed, ZelkTestHangMs);

    ZelkTestProcess second;
    QVERIFY(world.startProgram(&second));
    QVERIFY2(second.waitForFinished(ZelkTestHangMs), second.process().peek(1 << 20).constData());
    QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY2(second.output().contains("显示主窗口"), second.output().constData());
    QTRY_VERIFY2_WITH_TIMEOUT(ZelkTestXServer::onShownWorkspace(shownWindow)
                                  && !ZelkTestXServer::minimised(shownWindow),
                              "the window did not come to the user's workspace", 3000);
    if (dialog)
        QTRY_VERIFY2_WITH_TIMEOUT(ZelkTestXServer::onShownWorkspace(dialog),
                                  "the open dialog did not come with the window", 3000);
    // Active too, where a manager says which window is: the dialog that
    // blocks the window where one is open.
    if (!manager.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(ZelkTestXServer::activeWindow(), dialog ? dialog : shownWindow, 3000);
    QTRY_VERIFY2_WITH_TIMEOUT(topBarWithUser(), "the top toolbar did not come with the window", 5000);
    // Where the user was, all along: the window came, the user was not taken.
    QCOMPARE(watch.shown(), stayed);
    QCOMPARE(first.process().state(), QProcess::Running);
    // What the user has then, with the dialog open:
    // <build>/screenshots/brought-<manager>.png.
    if (dialog) {
        // After a manager's animations (mutter zooms a window in).
        QTest::qWait(1000);
        const QString shots = qEnvironmentVariable("ZELK_BUILD_DIR") + QStringLiteral("/screenshots");
        QDir().mkpath(shots);
        QProcess import;
        import.start(QStringLiteral("import"),
                     {QStringLiteral("-window"), QStringLiteral("root"),
                      shots + QStringLiteral("/brought-%1.png")
                                  .arg(manager.isEmpty() ? QStringLiteral("none") : QString::fromLatin1(manager))});
        QVERIFY(import.waitForFinished(ZelkTestHangMs) && import.exitCode() == 0);
    }

    if (dialog) {
        ZelkTestXServer::askToClose(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(!ZelkTestXServer::onShownWorkspace(dialog), ZelkTestHangMs);
    }
    QVERIFY(XProgramWorld::closed(window, &first));
    QCOMPARE(first.process().exitCode(), 0);
}

// The display the first instance lives on takes no new client any more
// while the connection the instance has goes on (a stalled connection
// set-up, a forwarded display whose new channels hang). A second start from
// another display hands over to it; the instance keeps answering 3029
// afterwards, so a later start hands over too rather than asking about an
// instance that was fine.
void TestStartup::displayTakingNoNewClientCostsNoAnswer()
{
    XProgramWorld world;
    QVERIFY2(world.useX(), "Xvfb did not start");
    // The instance reaches its display through a forward.
    ZelkTestXForward forward;
    const QByteArray forwarded = forward.start(qgetenv("DISPLAY"));
    QVERIFY2(!forwarded.isEmpty(), "no display number for the forward");
    world.env.setEnv("DISPLAY", forwarded);
    // A forward carries no descriptors, as one to another machine has no
    // shared memory to hand over.
    world.env.setEnv("QT_XCB_NO_MITSHM", "1");
    world.env.setEnv("ZELK_APP_INSTANCE_WAIT_MS", "3000");
    world.env.setEnv("ZELK_APP_ANSWER_WAIT_MS", "4000");
    ZelkTestProcess first;
    const PlatformWindowHandle window = world.startAnswering(&first);
    QVERIFY(window != 0);
    QTRY_VERIFY_WITH_TIMEOUT(XProgramWorld::mapped(window), ZelkTestHangMs);
    forward.stallNewClients();
    ZelkTestXServer otherServer;
    const QByteArray display = otherServer.start();
    QVERIFY2(!display.isEmpty(), "the second Xvfb did not start");
    world.env.setEnv("DISPLAY", display);

    for (int start = 0; start < 2; ++start) {
        ZelkTestProcess second;
        QVERIFY(world.startProgram(&second));
        auto says = [&second] { return QString::fromUtf8(second.process().peek(1 << 20)); };
        const bool ended = second.waitForFinished(ZelkTestHangMs);
        // A start that took the instance for hung asks about it on its own display.
        QVERIFY2(XProgramWorld::questionOf(second.pid()).isEmpty(), qPrintable(says()));
        QVERIFY2(ended, qPrintable(says()));
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY2(second.output().contains("显示主窗口"), second.output().constData());
        QCOMPARE(first.process().state(), QProcess::Running);
        // And the instance answers at once.
        PlatformWindowMessage show;
        show.message = VekMainWindow::ShowWindowMessage;
        qint64 reply = 0;
        QVERIFY2(PlatformMessageSender::sendMessageTimeout(window, show, 2000, &reply),
                 "the instance no longer answers 3029");
        QCOMPARE(reply, qint64(1));
    }

    QVERIFY(XProgramWorld::closed(window, &first));
    QCOMPARE(first.process().exitCode(), 0);
}

void TestStartup::loginRequestBringsTheSenderToTheUser_data()
{
    QTest::addColumn<QByteArray>("manager"); // empty: none, and no workspaces
    QTest::addColumn<bool>("sendWindow");    // wParam from the window made below, else from wParamBits alone
    QTest::addColumn<quint64>("wParamBits"); // or'ed into the window's id, or the whole wParam
    QTest::addColumn<bool>("comesForward");
    QTest::newRow("its window") << QByteArray() << true << quint64(0) << true;
    QTest::newRow("no window named") << QByteArray() << false << quint64(0) << false;
    QTest::newRow("no such window") << QByteArray() << false << quint64(0x1fffff00) << false;
    QTest::newRow("wider than a window id") << QByteArray() << true << (quint64(1) << 32) << false;
    QTest::newRow("xfwm4, its window on another workspace") << QByteArray("xfwm4") << true << quint64(0) << true;
    QTest::newRow("mutter, its window on another workspace") << QByteArray("mutter") << true << quint64(0) << true;
}

// Another program asks the running program for the sign-in (3039) and names
// its own window, which comes to the user: to the top of a display without
// a window manager, and from another workspace, active, under one.
void TestStartup::loginRequestBringsTheSenderToTheUser()
{
    QFETCH(QByteArray, manager);
    QFETCH(bool, sendWindow);
    QFETCH(quint64, wParamBits);
    QFETCH(bool, comesForward);
    XProgramWorld world;
    QVERIFY2(world.useX(), "Xvfb did not start");
    if (!manager.isEmpty())
        QVERIFY2(world.server.startWindowManager(manager), manager.constData());
    ZelkTestProcess program;
    const PlatformWindowHandle window = world.startAnswering(&program);
    QVERIFY(window != 0);
    const auto shownWindow = quint32(PlatformMessageSender::windowProp(window, VekMainWindow::DisplayWindowProp));
    QTRY_VERIFY_WITH_TIMEOUT(ZelkTestXServer::onShownWorkspace(shownWindow), ZelkTestHangMs);

    const quint32 sender = world.server.createWindow(0, 0, 200, 200);
    QVERIFY(sender);
    QTRY_VERIFY_WITH_TIMEOUT(ZelkTestXServer::onShownWorkspace(sender), ZelkTestHangMs);
    const quint32 other = manager.isEmpty() ? world.server.createWindow(100, 100, 200, 200) : 0;
    if (manager.isEmpty()) {
        QVERIFY(other);
        QCOMPARE(ZelkTestXServer::stackingOrder().constLast(), other);
    } else {
        QVERIFY(world.server.switchWorkspace(1));
        QTRY_VERIFY_WITH_TIMEOUT(!ZelkTestXServer::onShownWorkspace(sender), ZelkTestHangMs);
    }
    const quint64 wParam = sendWindow ? (quint64(sender) | wParamBits) : wParamBits;

    QProcess poster;
    poster.start(qEnvironmentVariable("ZELK_MSG_TOOL"),
                 {QStringLiteral("post"), VekMainWindow::MainFrameProp, QStringLiteral("3039"),
                  QString::number(wParam), QStringLiteral("0")});
    QVERIFY(poster.waitForFinished(ZelkTestHangMs));
    QCOMPARE(poster.readAllStandardOutput().trimmed(), QByteArray("posted"));
    if (manager.isEmpty() && comesForward) {
        QTRY_COMPARE_WITH_TIMEOUT(ZelkTestXServer::stackingOrder().constLast(), sender, 3000);
    } else if (manager.isEmpty()) {
        // Nothing to wait for: what would come, comes within this.
        QTest::qWait(500);
        QCOMPARE(ZelkTestXServer::stackingOrder().constLast(), other);
    } else {
        QTRY_VERIFY2_WITH_TIMEOUT(ZelkTestXServer::onShownWorkspace(sender),
                                  "the sender's window did not come to the user's workspace", 3000);
        QTRY_COMPARE_WITH_TIMEOUT(ZelkTestXServer::activeWindow(), sender, 3000);
    }

    QVERIFY(XProgramWorld::closed(window, &program));
}

enum class Meanwhile {
    Answers,  // the first answers again
    Ends,     // the first ends
};
Q_DECLARE_METATYPE(Meanwhile)

void TestStartup::questionGoesWhenResolved_data()
{
    QTest::addColumn<Meanwhile>("meanwhile");
    QTest::newRow("the instance answers again") << Meanwhile::Answers;
    QTest::newRow("the instance ends") << Meanwhile::Ends;
}

// The question about an instance that does not answer goes as soon as what
// it asks about has resolved itself: the instance answers again (this start
// hands over, as after any answer) or ends (this start goes on).
void TestStartup::questionGoesWhenResolved()
{
    QFETCH(Meanwhile, meanwhile);
    XProgramWorld world;
    QVERIFY2(world.useX(), "Xvfb did not start");
    world.env.setEnv("ZELK_APP_INSTANCE_WAIT_MS", "3000");
    world.env.setEnv("ZELK_APP_ANSWER_WAIT_MS", "4000");
    ZelkTestProcess first;
    const PlatformWindowHandle window = world.startAnswering(&first);
    QVERIFY(window != 0);
    const auto firstPid = pid_t(first.process().processId());
    QCOMPARE(::kill(firstPid, SIGSTOP), 0);

    ZelkTestProcess second;
    QVERIFY(world.startProgram(&second));
    auto secondSays = [&second] { return QString::fromUtf8(second.process().peek(1 << 20)); };
    QTRY_VERIFY2_WITH_TIMEOUT(!XProgramWorld::questionOf(second.pid()).isEmpty(), qPrintable(secondSays()),
                              ZelkTestHangMs);
    PlatformWindowMessage close;
    close.message = VekMainWindow::CloseMessage;
    qint64 reply = 0;
    if (meanwhile == Meanwhile::Answers) {
        QCOMPARE(::kill(firstPid, SIGCONT), 0);
        QVERIFY2(second.waitForFinished(ZelkTestHangMs), qPrintable(secondSays()));
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY2(second.output().contains("显示主窗口"), second.output().constData());
        QVERIFY(XProgramWorld::questionOf(second.pid()).isEmpty());
        QCOMPARE(first.process().state(), QProcess::Running);
        QVERIFY(PlatformMessageSender::sendMessageTimeout(window, close, ZelkTestHangMs, &reply));
        QVERIFY(first.waitForFinished(ZelkTestHangMs));
        QCOMPARE(first.process().exitCode(), 0);
        return;
    }
    first.kill();
    QVERIFY(first.waitForFinished(ZelkTestHangMs));
    PlatformWindowHandle fresh = 0;
    QTRY_VERIFY2_WITH_TIMEOUT((fresh = findWindowByProp(VekMainWindow::MainFrameProp)) != 0 && fresh != window,
                              qPrintable(secondSays()), ZelkTestHangMs);
    QVERIFY(XProgramWorld::questionOf(second.pid()).isEmpty());
    QVERIFY(PlatformMessageSender::sendMessageTimeout(fresh, close, ZelkTestHangMs, &reply));
    QVERIFY(second.waitForFinished(ZelkTestHangMs));
    QCOMPARE(second.process().exitCode(), 0);
}

// Two starts against an instance that does not answer: one asks, the other
// brings that question forward and ends with 0; "否" leaves the instance and
// ends the asking start with 0, no start was ended by another.
void TestStartup::oneQuestionAtATime()
{
    XProgramWorld world;
    QVERIFY2(world.useX(), "Xvfb did not start");
    world.env.setEnv("ZELK_APP_INSTANCE_WAIT_MS", "3000");
    world.env.setEnv("ZELK_APP_ANSWER_WAIT_MS", "4000");
    ZelkTestProcess first;
    const PlatformWindowHandle window = world.startAnswering(&first);
    QVERIFY(window != 0);
    const auto firstPid = pid_t(first.process().processId());
    QCOMPARE(::kill(firstPid, SIGSTOP), 0);

    ZelkTestProcess second;
    QVERIFY(world.startProgram(&second));
    ZelkTestProcess third;
    QVERIFY(world.startProgram(&third));
    auto says = [](ZelkTestProcess &p) { return QString::fromUtf8(p.process().peek(1 << 20)); };
    // One of them asks; the other hands over to it.
    ZelkTestProcess *asking = nullptr;
    QTRY_VERIFY2_WITH_TIMEOUT((asking = !XProgramWorld::questionOf(second.pid()).isEmpty()  ? &second
                                        : !XProgramWorld::questionOf(third.pid()).isEmpty() ? &third
                                                                                            : nullptr),
                              qPrintable(says(second) + says(third)), ZelkTestHangMs);
    ZelkTestProcess &handing = asking == &second ? third : second;
    QVERIFY2(handing.waitForFinished(ZelkTestHangMs), qPrintable(says(handing)));
    QCOMPARE(handing.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(handing.process().exitCode(), 0);
    QVERIFY2(handing.output().contains("its question comes to the front"), handing.output().constData());
    QVERIFY(XProgramWorld::questionOf(handing.pid()).isEmpty());
    QCOMPARE(asking->process().state(), QProcess::Running);

    const QRect box = XProgramWorld::questionOf(asking->pid());
    QVERIFY(!box.isEmpty());
    // The one question on the screen, as the user has it:
    // <build>/screenshots/startup-question.png.
    const QString shots = qEnvironmentVariable("ZELK_BUILD_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(shots);
    QProcess import;
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                            shots + QStringLiteral("/startup-question.png")});
    QVERIFY(import.waitForFinished(ZelkTestHangMs) && import.exitCode() == 0);
    QVERIFY(ZelkTestXServer::click(box.topLeft() + QPoint(294, 165))); // 否
    QVERIFY2(asking->waitForFinished(ZelkTestHangMs), qPrintable(says(*asking)));
    QCOMPARE(asking->process().exitCode(), 0);
    QCOMPARE(first.process().state(), QProcess::Running);
    QCOMPARE(::kill(firstPid, SIGCONT), 0);
    qint64 reply = 0;
    PlatformWindowMessage close;
    close.message = VekMainWindow::CloseMessage;
    QVERIFY(PlatformMessageSender::sendMessageTimeout(window, close, ZelkTestHangMs, &reply));
    QVERIFY(first.waitForFinished(ZelkTestHangMs));
    QCOMPARE(first.process().exitCode(), 0);
}

// "是" ends the instance that does not answer, never another start that
// waits on it meanwhile: that one hands over to the start that went on.
void TestStartup::yesEndsTheInstanceNotAnotherStart()
{
    XProgramWorld world;
    QVERIFY2(world.useX(), "Xvfb did not start");
    world.env.setEnv("ZELK_APP_INSTANCE_WAIT_MS", "3000");
    world.env.setEnv("ZELK_APP_ANSWER_WAIT_MS", "4000");
    ZelkTestProcess first;
    const PlatformWindowHandle window = world.startAnswering(&first);
    QVERIFY(window != 0);
    QCOMPARE(::kill(pid_t(first.process().processId()), SIGSTOP), 0);

    ZelkTestProcess second;
    QVERIFY(world.startProgram(&second));
    auto says = [](ZelkTestProcess &p) { return QString::fromUtf8(p.process().peek(1 << 20)); };
    QTRY_VERIFY2_WITH_TIMEOUT(says(second).contains(QLatin1String("does not answer yet")), qPrintable(says(second)),
                              ZelkTestHangMs);
    // Waiting on the first as well, when the second asks.
    world.env.setEnv("ZELK_APP_ANSWER_WAIT_MS", "30000");
    ZelkTestProcess third;
    QVERIFY(world.startProgram(&third));
    QTRY_VERIFY2_WITH_TIMEOUT(says(third).contains(QLatin1String("does not answer yet")), qPrintable(says(third)),
                              ZelkTestHangMs);
    QRect box;
    QTRY_VERIFY2_WITH_TIMEOUT(!(box = XProgramWorld::questionOf(second.pid())).isEmpty(), qPrintable(says(second)),
                              ZelkTestHangMs);
    QCOMPARE(third.process().state(), QProcess::Running);
    QVERIFY(ZelkTestXServer::click(box.topLeft() + QPoint(130, 165))); // 是

    QVERIFY2(first.waitForFinished(ZelkTestHangMs), qPrintable(says(second)));
    PlatformWindowHandle fresh = 0;
    QTRY_VERIFY2_WITH_TIMEOUT((fresh = findWindowByProp(VekMainWindow::MainFrameProp)) != 0 && fresh != window,
                              qPrintable(says(second)), ZelkTestHangMs);
    QVERIFY2(third.waitForFinished(ZelkTestHangMs), qPrintable(says(third)));
    QCOMPARE(third.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(third.process().exitCode(), 0);
    QVERIFY2(third.output().contains("显示主窗口"), third.output().constData());
    QCOMPARE(second.process().state(), QProcess::Running);
    qint64 reply = 0;
    PlatformWindowMessage close;
    close.message = VekMainWindow::CloseMessage;
    QVERIFY(PlatformMessageSender::sendMessageTimeout(fresh, close, ZelkTestHangMs, &reply));
    QVERIFY(second.waitForFinished(ZelkTestHangMs));
    QCOMPARE(second.process().exitCode(), 0);
}

// A start that cannot show a question (no display: the offscreen platform)
// leaves an instance whose window is on the screen but does not answer,
// ends with 0 and says why in the program log.
void TestStartup::noDisplayToAskOnLeavesTheInstance()
{
    XProgramWorld world;
    QVERIFY2(world.useX(), "Xvfb did not start");
    world.env.setEnv("ZELK_APP_INSTANCE_WAIT_MS", "3000");
    world.env.setEnv("ZELK_APP_ANSWER_WAIT_MS", "4000");
    ZelkTestProcess first;
    const PlatformWindowHandle window = world.startAnswering(&first);
    QVERIFY(window != 0);
    const auto firstPid = pid_t(first.process().processId());
    QCOMPARE(::kill(firstPid, SIGSTOP), 0);

    world.env.setEnv("QT_QPA_PLATFORM", "offscreen");
    ZelkTestProcess second;
    QVERIFY(world.startProgram(&second));
    QVERIFY2(second.waitForFinished(ZelkTestHangMs), second.process().peek(1 << 16).constData());
    QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process().exitCode(), 0);
    QCOMPARE(first.process().state(), QProcess::Running);
    QStringList lines;
    const QString logFolder = world.bin + QStringLiteral("/log/");
    for (const QString &log : QDir(logFolder).entryList({QStringLiteral("Zelk.log*")}, QDir::Files))
        lines << fileLines(logFolder + log);
    QVERIFY2(lines.join(QLatin1Char('\n')).contains(QLatin1String("no question can be shown here (platform offscreen)")),
             qPrintable(lines.join(QLatin1Char('\n'))));

    QCOMPARE(::kill(firstPid, SIGCONT), 0);
    qint64 reply = 0;
    PlatformWindowMessage close;
    close.message = VekMainWindow::CloseMessage;
    QVERIFY(PlatformMessageSender::sendMessageTimeout(window, close, ZelkTestHangMs, &reply));
    QVERIFY(first.waitForFinished(ZelkTestHangMs));
    QCOMPARE(first.process().exitCode(), 0);
}

void TestStartup::frozenDisplayIsNotWaitedOn_data()
{
    QTest::addColumn<bool>("ownDisplay"); // the start's own, else none (offscreen)
    QTest::newRow("start from another display: the question comes there, 否") << true;
    QTest::newRow("start without a display: the instance is left") << false;
}

// The first instance and the X server its window lives on are both stopped
// (a frozen server, or an X forward whose far end sleeps): the display
// accepts the start's connection and never answers. The start gives up on
// the display within its bound, says so, and counts the window as shown: it
// asks the user on its own display (否 here), or, with no display of its
// own, leaves the instance; either way it ends with 0 and the first runs on.
void TestStartup::frozenDisplayIsNotWaitedOn()
{
    QFETCH(bool, ownDisplay);
    XProgramWorld world;
    QVERIFY2(world.useX(), "Xvfb did not start");
    world.env.setEnv("ZELK_APP_INSTANCE_WAIT_MS", "3000");
    world.env.setEnv("ZELK_APP_ANSWER_WAIT_MS", "4000");
    ZelkTestProcess first;
    const PlatformWindowHandle window = world.startAnswering(&first);
    QVERIFY(window != 0);
    QTRY_VERIFY_WITH_TIMEOUT(XProgramWorld::mapped(window), ZelkTestHangMs);
    const auto firstPid = pid_t(first.process().processId());
    const auto serverPid = world.server.pid();
    QCOMPARE(::kill(firstPid, SIGSTOP), 0);
    QCOMPARE(::kill(serverPid, SIGSTOP), 0);
    // Both go on, however the row ends.
    auto resume = qScopeGuard([firstPid, serverPid] {
        ::kill(serverPid, SIGCONT);
        ::kill(firstPid, SIGCONT);
    });
    ZelkTestXServer otherServer;
    if (ownDisplay) {
        const QByteArray display = otherServer.start();
        QVERIFY2(!display.isEmpty(), "the second Xvfb did not start");
        world.env.setEnv("DISPLAY", display);
    } else {
        world.env.setEnv("QT_QPA_PLATFORM", "offscreen");
        world.env.setEnv("DISPLAY", QByteArray());
    }

    ZelkTestProcess second;
    QVERIFY(world.startProgram(&second));
    auto secondSays = [&second] { return QString::fromUtf8(second.process().peek(1 << 20)); };
    // A few seconds: the first ask of the window, and the display's bound.
    QVERIFY2(QTest::qWaitFor([&] { return secondSays().contains(QLatin1String("did not answer within")); }, 30000),
             qPrintable(QStringLiteral("no word of the display within 30 s:\n") + secondSays()));
    if (ownDisplay) {
        QRect box;
        QTRY_VERIFY2_WITH_TIMEOUT(!(box = XProgramWorld::questionOf(second.pid())).isEmpty(),
                                  qPrintable(secondSays()), ZelkTestHangMs);
        QVERIFY(ZelkTestXServer::click(box.topLeft() + QPoint(294, 165))); // 否
    }
    QVERIFY2(second.waitForFinished(ZelkTestHangMs), qPrintable(secondSays()));
    QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY(!second.output().contains("显示主窗口"));
    // Counted as shown: waited for, then asked about or left.
    QVERIFY2(second.output().contains("perhaps on a screen this start cannot ask"), second.output().constData());
    if (!ownDisplay)
        QVERIFY2(second.output().contains("no question can be shown here"), second.output().constData());
    QCOMPARE(first.process().state(), QProcess::Running);

    resume.dismiss();
    QCOMPARE(::kill(serverPid, SIGCONT), 0);
    QCOMPARE(::kill(firstPid, SIGCONT), 0);
    qint64 reply = 0;
    PlatformWindowMessage show;
    show.message = VekMainWindow::ShowWindowMessage;
    QVERIFY(PlatformMessageSender::sendMessageTimeout(window, show, ZelkTestHangMs, &reply));
    QCOMPARE(reply, qint64(1));
    PlatformWindowMessage close;
    close.message = VekMainWindow::CloseMessage;
    QVERIFY(PlatformMessageSender::sendMessageTimeout(window, close, ZelkTestHangMs, &reply));
    QVERIFY(first.waitForFinished(ZelkTestHangMs));
    QCOMPARE(first.process().exitCode(), 0);
}

// The same user starts the program from a shell without the session's
// runtime folder (after "su -", from cron): another session, in which no
// instance runs. That start does not wait for the first nor end it; the
// first keeps running and answering in its own session.
void TestStartup::startInAnotherSessionLeavesTheFirstRunning()
{
    ProgramWorld world;
    const QString session = world.useSession();
    QVERIFY(!session.isEmpty());
    // A start that took the first for hung would end it well within the test.
    world.env.setEnv("ZELK_APP_INSTANCE_WAIT_MS", "1000");
    world.env.setEnv("ZELK_APP_MUTEX_WAIT_MS", "1000");

    ZelkTestProcess first;
    const PlatformWindowHandle window = world.startAnswering(&first);
    QVERIFY(window != 0);
    qint64 answer = 0;

    // Same user and home, no session folder.
    world.env.setEnv("XDG_RUNTIME_DIR", QByteArray());
    ZelkTestProcess second;
    QVERIFY(world.startProgram(&second));
    // Its own main window, in its own folder: its start has decided.
    PlatformWindowHandle own = 0;
    QTRY_VERIFY2_WITH_TIMEOUT((own = findWindowByProp(VekMainWindow::MainFrameProp)) != 0,
                              second.process().peek(1 << 16).constData(), ZelkTestHangMs);
    QCOMPARE(first.process().state(), QProcess::Running);
    PlatformWindowMessage close;
    close.message = VekMainWindow::CloseMessage;
    QVERIFY(PlatformMessageSender::sendMessageTimeout(own, close, ZelkTestHangMs, &answer));
    QVERIFY(second.waitForFinished(ZelkTestHangMs));
    QCOMPARE(second.process().exitCode(), 0);

    world.env.setEnv("XDG_RUNTIME_DIR", QFile::encodeName(session));
    QCOMPARE(first.process().state(), QProcess::Running);
    QCOMPARE(findWindowByProp(VekMainWindow::MainFrameProp), window);
    QVERIFY(PlatformMessageSender::sendMessageTimeout(window, close, ZelkTestHangMs, &answer));
    QVERIFY(first.waitForFinished(ZelkTestHangMs));
    QCOMPARE(first.process().exitCode(), 0);
}

void TestStartup::secondStartAfterTheSessionFolderWasMadeAgainHandsOver_data()
{
    // The program's watch looks often, or far less often than the test takes.
    QTest::addColumn<bool>("longInterval");
    QTest::newRow("watch looking every 200 ms") << false;
    QTest::newRow("watch looking every hour") << true;
}

// The session folder is removed while the program runs and made again (a
// login manager does so between a user's last session and the next, with
// processes left running): the program takes its lock again at once and
// sets up its pipes and window again in the new folder, whatever its
// watch's interval; a second start hands over to it, and window messages
// and pipe frames reach it there.
void TestStartup::secondStartAfterTheSessionFolderWasMadeAgainHandsOver()
{
    QFETCH(bool, longInterval);
    ProgramWorld world;
    const QString session = world.useSession();
    QVERIFY(!session.isEmpty());
    world.env.setEnv("ZELK_RUNTIME_WATCH_MS", longInterval ? "3600000" : "200");
    world.env.setEnv("ZELK_APP_INSTANCE_WAIT_MS", "20000");
    world.env.writeFile(QStringLiteral("Zelk/Core/Bin/config.ini"), "[General]\nLogLevel=0\n");

    ZelkTestProcess first;
    const PlatformWindowHandle window = world.startAnswering(&first);
    QVERIFY(window != 0);
    qint64 answer = 0;

    // Gone in one step, as a login manager's unmount takes it, then made again.
    QVERIFY(QDir().rename(session, session + QStringLiteral(".gone")));
    QVERIFY(QDir(session + QStringLiteral(".gone")).removeRecursively());
    QVERIFY(QDir().mkpath(session));
    QCOMPARE(::chmod(QFile::encodeName(session).constData(), 0700), 0);
    const QString tool = qEnvironmentVariable("ZELK_MSG_TOOL");
    auto pipe = [&tool](const QString &number, const QString &text) {
        QProcess p;
        p.start(tool, {QStringLiteral("pipe"), ZelkPipeName, number, text});
        return p.waitForFinished(ZelkTestHangMs) && p.readAllStandardOutput().trimmed() == "sent";
    };
    // Tried until served; one frame is written.
    auto sendFrame = [&pipe] {
        const QDeadlineTimer served(ZelkTestHangMs);
        bool sent = false;
        while (!(sent = pipe(QStringLiteral("3031"), QStringLiteral(R"({"FuncName":"管道","FuncData":"新会话"})")))
               && !served.hasExpired())
            QTest::qWait(50);
        return sent;
    };
    // The program takes its place again promptly.
    QTRY_VERIFY_WITH_TIMEOUT(VekMutexUtils::isMutexExist(ZelkMainMutexName)
                                 && findWindowByProp(VekMainWindow::MainFrameProp) == window,
                             5000);
    QVERIFY(sendFrame());

    ZelkTestProcess second;
    QVERIFY(world.startProgram(&second));
    QVERIFY2(second.waitForFinished(ZelkTestHangMs), second.process().peek(1 << 16).constData());
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY2(second.output().contains("显示主窗口"), second.output().constData());
    QCOMPARE(first.process().state(), QProcess::Running);
    // One instance: one main window, one holder of the lock.
    QCOMPARE(PlatformMessageSender::findWindowsByProp(VekMainWindow::MainFrameProp),
             QList<PlatformWindowHandle>{window});
    QCOMPARE(PlatformNamedMutex::holderPids(ZelkMainMutexName.toStdString()),
             std::vector<long>{long(first.process().processId())});

    PlatformWindowMessage close;
    close.message = VekMainWindow::CloseMessage;
    QVERIFY(PlatformMessageSender::sendMessageTimeout(window, close, ZelkTestHangMs, &answer));
    QVERIFY(first.waitForFinished(ZelkTestHangMs));
    QCOMPARE(first.process().exitCode(), 0);
    QVERIFY(!VekMutexUtils::isMutexExist(ZelkMainMutexName));
    // The frame reached the window's pipe.
    QStringList lines;
    const QString logFolder = world.bin + QStringLiteral("/log/");
    for (const QString &log : QDir(logFolder).entryList({QStringLiteral("Zelk.log*")}, QDir::Files))
        lines << fileLines(logFolder + log);
    QVERIFY2(lines.filter(QStringLiteral(R"("管道" "新会话")")).size() == 1, qPrintable(lines.join(QLatin1Char('\n'))));
}

// A runtime folder too long for a socket address on a system without /proc:
// the log says once why pipes and window messages are not there.
void TestStartup::longFolderWithoutProcIsExplainedOnce()
{
    ProgramWorld world;
    const QString session = world.env.longFolder(QStringLiteral("session"), 200);
    QCOMPARE(::chmod(QFile::encodeName(session).constData(), 0700), 0);
    world.env.setEnv("ZELK_RUNTIME_DIR", QByteArray());
    world.env.setEnv("XDG_RUNTIME_DIR", QFile::encodeName(session));
    world.env.setEnv("ZELK_PROC_DIR", QFile::encodeName(world.env.path(QStringLiteral("no-proc"))));
    world.env.writeFile(QStringLiteral("Zelk/Core/Bin/config.ini"), "[General]\nLogLevel=0\n");

    ZelkTestProcess program;
    QVERIFY(world.startProgram(&program));
    const QString why = QStringLiteral("without /proc");
    const QString logFolder = world.bin + QStringLiteral("/log/");
    auto logLines = [&logFolder] {
        QStringList lines;
        for (const QString &log : QDir(logFolder).entryList({QStringLiteral("Zelk.log*")}, QDir::Files))
            lines << fileLines(logFolder + log);
        return lines;
    };
    // Past its servers: the main window has shown and made its start record.
    QTRY_VERIFY2_WITH_TIMEOUT(!logLines().filter(QStringLiteral("启动/正常启动")).isEmpty(),
                              program.process().peek(1 << 16).constData(), ZelkTestHangMs);
    program.kill();
    const QStringList lines = logLines();
    QVERIFY2(lines.filter(why).size() == 1, qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(lines.filter(why).first().contains(session), qPrintable(lines.filter(why).first()));
}

void TestStartup::returnInADialogClicksOnce()
{
    World world;
    auto window = std::make_unique<VekMainWindow>();
    app()->setMainWindow(window.get());
    VekSignalSlotMessageListener listener;
    listener.messageIDList() << VekMainWindow::ControlPressed;
    int controls = 0;
    connect(&listener, &VekSignalSlotMessageListener::sigSendMessage, [&controls](VekMessageID, QString) { ++controls; });
    VekMessageCenter::registerListener(&listener);

    QDialog dialog;
    auto *layout = new QHBoxLayout(&dialog);
    auto *edit = new QLineEdit(&dialog);
    auto *ok = new QPushButton(QStringLiteral("确定"), &dialog);
    auto *other = new QPushButton(QStringLiteral("其他"), &dialog);
    layout->addWidget(edit);
    layout->addWidget(ok);
    layout->addWidget(other);
    ok->setDefault(true);
    int okClicks = 0;
    int otherClicks = 0;
    connect(ok, &QPushButton::clicked, [&okClicks] { ++okClicks; });
    connect(other, &QPushButton::clicked, [&otherClicks] { ++otherClicks; });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // Return in a field presses the default button once.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(okClicks, 1);
    // Return on a focused button clicks that button once.
    QTest::keyClick(other, Qt::Key_Return);
    QCOMPARE(otherClicks, 1);
    QCOMPARE(okClicks, 1);
    // The Control key still becomes one bus message per press.
    QTest::keyPress(edit, Qt::Key_Control);
    QTest::keyRelease(edit, Qt::Key_Control);
    QTRY_COMPARE(controls, 1);

    app()->setMainWindow(nullptr);
    VekMessageCenter::unregisterListener(&listener);
}

void TestStartup::setMultiOptionOpensTheMultiVersionPage()
{
    World world;
    if (VekLoginIntf *login = VekLoginLibrary::loginIntf())
        login->login();
    // Once the window is shown, the options dialog opens at page 3.
    int scroll = -1;
    QTimer driver;
    driver.setInterval(20);
    connect(&driver, &QTimer::timeout, [&] {
        auto *options = qobject_cast<VekOptionsSettingDialog *>(QApplication::activeModalWidget());
        if (!options)
            return;
        driver.stop();
        QVERIFY(app()->property("VekMainWindowIsShowComplete").toBool());
        scroll = options->body()->scrollArea()->verticalScrollBar()->value();
        options->reject();
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    });
    driver.start();
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    guard.start(60000);
    QCOMPARE(ZelkStartup::runSignInLoop(app(), {QStringLiteral("Zelk"), QStringLiteral("SetMultiOption")}), 0);
    guard.stop();
    VekOptionsSettingDialog reference;
    reference.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reference));
    reference.showCategory(3);
    QVERIFY(scroll > 0);
    QCOMPARE(scroll, reference.body()->scrollArea()->verticalScrollBar()->value());
}

void TestStartup::escapeOnTheUpdatePromptKeepsRunning_data()
{
    QTest::addColumn<bool>("escape"); // else the window is closed
    QTest::newRow("Escape") << true;
    QTest::newRow("closed") << false;
}

void TestStartup::escapeOnTheUpdatePromptKeepsRunning()
{
    QFETCH(bool, escape);
    World world;
    QTimer answer;
    connect(&answer, &QTimer::timeout, [&answer, escape] {
        auto *prompt = qobject_cast<ZelkUpdateDialog *>(QApplication::activeModalWidget());
        if (!prompt)
            return;
        answer.stop();
        if (escape)
            QTest::keyClick(prompt, Qt::Key_Escape);
        else
            prompt->close();
    });
    answer.start(20);
    ZelkNewVersionInfo info;
    info.fileVersion = QStringLiteral("9.0.0.0");
    app()->slotNeedUpdate(info);
    QVERIFY(!answer.isActive());
    QVERIFY(!app()->quitForUpdate());
}

ZELK_TEST_MAIN_IMPL(TestStartup, ZelkApplication)
#include "tst_startup.moc"
