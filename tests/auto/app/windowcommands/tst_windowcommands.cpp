/*
 * Drives the main window by the messages other programs send it and watches the effects from
 * outside. World sets up an installation with three demo channels and builds the window on it;
 * send() hands a message straight to nativeMessage(), and command() also waits until the queued
 * text has been taken. What followed is read from the pages' log, the login object's log, the bus
 * listener and s_capture, which is shared by the tests and emptied before each. Some tests let a
 * separate tool send the messages, so that the answer crosses a process boundary.
 */
#include "TextCommandFuzz.h"
#include "ZelkFuzzReplay.h"
#include "Platform/PlatformCodec.h"
#include "Platform/windowmessage/PlatformMessageReceiver.h"
#include "Platform/windowmessage/PlatformWindowMessage.h"
#include "Base/ZelkConstants.h"
#include "Common/bus/VekMessageCenter.h"
#include "Common/bus/VekSignalSlotMessageListener.h"
#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "Common/system/ZelkConfigIni.h"
#include "App/Settings/Options/VekOptionsSettingBodyWidget.h"
#include "App/Settings/Options/VekOptionsSettingDialog.h"
#include "App/MainWindow/VekMainWindow.h"
#include "ZelkMessageCapture.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestProcess.h"
#include "ZelkUrlRecorder.h"
#include "App/FloatingBar/ZelkSuspendedToolbar.h"

#include <QDir>
#include <QFile>
#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <thread>

namespace {

// Every message of the process, from any thread.
std::unique_ptr<ZelkMessageCapture> s_capture;

QStringList messages()
{
    return s_capture->texts();
}

// A file that does not exist gives an empty list, the same as an empty one. World deletes both
// logs after start-up, so a page or login object that was not called reads as no lines.
QStringList fileLines(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                       : QStringList();
}

bool anyMessageContains(const QString &part)
{
    for (const QString &m : messages()) {
        if (m.contains(part))
            return true;
    }
    return false;
}

PlatformWindowMessage plain(unsigned number, quint64 wParam = 0, qint64 lParam = 0)
{
    PlatformWindowMessage m;
    m.message = number;
    m.wParam = wParam;
    m.lParam = lParam;
    return m;
}

// The bytes are taken as they are: no NUL is added here, so copyDataEdges() can pass texts with
// none or with one in the middle. World::command() adds its own.
PlatformWindowMessage copyData(quint64 code, const QByteArray &bytes)
{
    PlatformWindowMessage m;
    m.message = PlatformWindowMessageIds::CopyData;
    m.copyDataCode = code;
    m.copyData = bytes;
    return m;
}

// Three native pages: the start page (开始工作), 任务 and 工具, all DemoPage.
const QString ChannelList = QStringLiteral("[1]\nid=1\nname=开始工作\ntype=0\nfileName=DemoPage.dll\n"
                                           "[2]\nid=2\nname=任务\ntype=0\nfileName=DemoPage.dll\n"
                                           "[3]\nid=3\nname=工具\ntype=0\nfileName=DemoPage.dll\n");

} // namespace

// One complete program for one test. Members are destroyed in reverse order, so env, declared
// first, goes last and outlives the window and the bus listener.
struct World
{
    ZelkTestEnvironment env;
    QString demoLog;
    QString loginLog;
    std::unique_ptr<VekMainWindow> window;
    VekSignalSlotMessageListener bus;
    QList<QPair<int, QString>> busMessages;

    // What the window works from is put in place before it is built: the channel list in GBK, the
    // demo page library under the channel's directory, the environment variables and the base
    // directory of the settings.
    explicit World(const QString &channelList = ChannelList)
    {
        const QString bin = env.path(QStringLiteral("Zelk/Core/Bin"));
        QDir().mkpath(bin);
        env.writeFile(QStringLiteral("Zelk/Core/Bin/channel.ini"), PlatformCodec::toGbk(channelList));
        QDir().mkpath(env.path(QStringLiteral("Zelk/Channels/DemoPage")));
        // channel.ini names DemoPage.dll, while the file placed here is libDemoPage.so. The three
        // channels share this one library and are told apart in its log by their id, as in "onMsg
        // 2 hello".
        QFile::link(qEnvironmentVariable("ZELK_DEMO_PAGE_LIBRARY"),
                    env.path(QStringLiteral("Zelk/Channels/DemoPage/libDemoPage.so")));
        demoLog = env.path(QStringLiteral("demo.log"));
        loginLog = env.path(QStringLiteral("login.log"));
        env.setEnv("ZELK_APP_DIR", QFile::encodeName(bin));
        env.setEnv("ZELK_DEMO_PAGE_LOG", QFile::encodeName(demoLog));
        env.setEnv("ZELK_LOGIN_CALL_LOG", QFile::encodeName(loginLog));
        ZelkConfigIni::setBaseDir(env.workDir());

        window = std::make_unique<VekMainWindow>();
        window->initChannelsAndServices();
        window->show();
        window->showFirstChannel();
        // Start-up may already have written to the logs. Dropping both of them and the captured
        // messages here leaves the tests only what their own messages cause.
        QFile::remove(demoLog);
        QFile::remove(loginLog);
        s_capture->clear();

        // The bus ids that go with the codes 2001, 2002 and 2005 in textCommands_data().
        bus.messageIDList() << 124 << 126 << 319;
        QObject::connect(&bus, &VekSignalSlotMessageListener::sigSendMessage,
                         [this](VekMessageID id, QString body) { busMessages.append({id, body}); });
        VekMessageCenter::registerListener(&bus);
    }

    ~World()
    {
        // The listener leaves the bus first, so the closing window cannot reach it any more. The
        // login object is not part of this World and can keep its state, so it is signed out for
        // the next one.
        VekMessageCenter::unregisterListener(&bus);
        window.reset();
        if (VekLoginIntf *login = VekLoginLibrary::loginIntf())
            login->logout();
    }

    // Calls the window directly, with no event loop in between, so the return value is what a
    // sender would get as its answer. Work that the window puts off has not run yet when this
    // returns. An answer the window does not set reads as 0.
    qint64 send(const PlatformWindowMessage &m, bool *handled = nullptr)
    {
        qint64 result = 0;
        const bool h = window->nativeMessage(m, &result);
        if (handled)
            *handled = h;
        return result;
    }

    // Sends a text as another program does and lets the posted 3045 run.
    void command(const QString &text, int code)
    {
        send(copyData(quint64(code), text.toUtf8() + '\0'));
        // An empty queue means that the posted 3045 has taken the text; the turn of the event loop
        // after it delivers what the command itself queued.
        QTRY_COMPARE_WITH_TIMEOUT(window->queuedCopyDataCount(), 0, ZelkTestHangMs);
        QCoreApplication::processEvents();
    }

    QStringList demoLines() const { return fileLines(demoLog); }
    QStringList loginCalls() const { return fileLines(loginLog); }
};

class TestWindowCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void textCommands_data();
    void textCommands();
    void webAction();
    void usageRecordTexts_data();
    void usageRecordTexts();
    void copyDataEdges();
    void queueIsBoundedAndDrains();
    void messageTable_data();
    void messageTable();
    void toggleHonoursCoveringWindows();
    void signInMessageFollowsTheLoginState_data();
    void signInMessageFollowsTheLoginState();
    void signInMessageWhileSigningIn();
    void fromAnotherProcess();
    void webActionOpensOnlyWebAddresses();
    void pipeFromAnotherProcess();
    void fuzzFixtures_data();
    void fuzzFixtures();
    void windowOpeningMessagesAnswerFirst_data();
    void windowOpeningMessagesAnswerFirst();
    void loginRequestMessage();
    void optionsFromSendersThatGiveUp();
    void killAppWaitsOffTheGuiThread();
};

void TestWindowCommands::initTestCase()
{
    s_capture = std::make_unique<ZelkMessageCapture>(ZelkMessageCapture::Forward::Yes);
}

// QtTest calls init() before each data row as well, so a row cannot match a message left by the
// previous one.
void TestWindowCommands::init()
{
    s_capture->clear();
}

// demoExpected and demoAbsent name log lines by channel id, "onMsg 2" being 任务, and are searched
// for among others. loginCalls is compared as a complete list. The rows with two commands in one
// text fix which one is looked at first.
void TestWindowCommands::textCommands_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("demoExpected"); // lines the pages must log
    QTest::addColumn<QStringList>("demoAbsent");   // lines they must not
    QTest::addColumn<int>("busId");                // 0: no bus message
    QTest::addColumn<QStringList>("loginCalls");   // calls of the login object that must follow

    const QStringList none;
    QTest::newRow("2001 on the bus") << "hello" << 2001 << none << none << 124 << none;
    QTest::newRow("2002 on the bus") << "x" << 2002 << none << none << 126 << none;
    QTest::newRow("2005 on the bus") << "y" << 2005 << none << none << 319 << none;
    QTest::newRow("2003 ignores LOGIN") << "LOGIN" << 2003 << none << none << 0 << none;
    QTest::newRow("2004 ignores a channel")
        << "_Channel=任务;z" << 2004 << none << QStringList{"onMsg 2 z"} << 0 << none;
    QTest::newRow("channel text") << "_Channel=任务;hello" << 0 << QStringList{"onMsg 2 hello"} << none << 0 << none;
    QTest::newRow("OpenApp goes to the start page") << "OpenApp|mail" << 0 << QStringList{"onMsg 1 OpenApp|mail"}
                                                   << none << 0 << none;
    // The whole text goes to page 1 unsplit, and page 2 gets no part of it although _Channel names
    // it.
    QTest::newRow("OpenApp comes before _Channel")
        << "OpenApp|a _Channel=任务;b" << 0 << QStringList{"onMsg 1 OpenApp|a _Channel=任务;b"}
        << QStringList{"onMsg 2 b"} << 0 << none;
    QTest::newRow("OpenApp comes before MC-ReadMessage")
        << "MC-ReadMessage:1 OpenApp|c" << 0 << QStringList{"onMsg 1 MC-ReadMessage:1 OpenApp|c"} << none << 0 << none;
    QTest::newRow("MC-IgnoreMessage ignored")
        << "MC-IgnoreMessage:_x" << 0 << none << QStringList{"onMsg 1 MC-IgnoreMessage:_x"} << 0 << none;
    QTest::newRow("ShowApp in any case") << "showapp|d" << 0 << QStringList{"onMsg 1 showapp|d"} << none << 0 << none;
    QTest::newRow("ShowAllApp") << "SHOWALLAPP" << 0 << QStringList{"onMsg 1 SHOWALLAPP"} << none << 0 << none;
    // The ShowApp inside would be a command by itself, as the row with showapp|d shows; the prefix
    // has to stop it first.
    QTest::newRow("Knowledge ignored before ShowApp")
        << "Knowledge:ShowApp|e" << 0 << none << QStringList{"onMsg 1 Knowledge:ShowApp|e"} << 0 << none;
    QTest::newRow("LOGIN inside a text signs in") << "xxLOGINyy" << 0 << none << none << 0
                                                  << QStringList{"login"};
    QTest::newRow("login in lower case is no command") << "login" << 0 << none << none << 0 << none;
    QTest::newRow("relog- signs that account in again") << "relog-1-zhangwei" << 0 << none << none << 0
                                                        << QStringList{"relogin"};
    QTest::newRow("detach") << "please detach" << 0 << none << none << 0 << QStringList{"detach"};
    // detach stands first in the text, yet only login may follow: the order of the checks decides,
    // not the position.
    QTest::newRow("LOGIN before detach") << "detach LOGIN" << 0 << none << none << 0 << QStringList{"login"};
    QTest::newRow("unknown text") << "nothing to see" << 7 << none << none << 0 << none;
}

void TestWindowCommands::textCommands()
{
    QFETCH(QString, text);
    QFETCH(int, code);
    QFETCH(QStringList, demoExpected);
    QFETCH(QStringList, demoAbsent);
    QFETCH(int, busId);
    QFETCH(QStringList, loginCalls);
    World world;
    // Signed out, so that a sign-in request shows as a call of login().
    VekLoginLibrary::loginIntf()->logout();
    QFile::remove(world.loginLog);

    world.command(text, code);

    const QStringList demo = world.demoLines();
    for (const QString &line : demoExpected)
        QVERIFY2(demo.contains(line), qPrintable(demo.join(" | ")));
    for (const QString &line : demoAbsent)
        QVERIFY2(!demo.contains(line), qPrintable(demo.join(" | ")));
    if (busId) {
        // Bus messages can arrive later, so the count is polled; in the other branch one turn of
        // the event loop gives an unwanted message the chance to show.
        QTRY_COMPARE_WITH_TIMEOUT(world.busMessages.size(), 1, ZelkTestHangMs);
        QCOMPARE(world.busMessages.first(), qMakePair(busId, text));
    } else {
        QCoreApplication::processEvents();
        QVERIFY(world.busMessages.isEmpty());
    }
    // The log may hold other calls, so only the three named below are kept. The comparison is
    // exact: a text that led to both login and detach would fail.
    QStringList calls;
    for (const QString &call : world.loginCalls()) {
        if (call == QLatin1String("login") || call == QLatin1String("relogin") || call == QLatin1String("detach"))
            calls << call;
    }
    QCOMPARE(calls, loginCalls);
}

void TestWindowCommands::webAction()
{
    World world;
    // channel and action each come twice in different letter case, and the last one counts: 任务
    // gives way to 工具 and first to open, so page 3 gets open. The parameter x has no effect.
    world.command(QStringLiteral("vekwebaction?x=1&channel=任务&Action=first&CHANNEL=工具&action=open&from=tester"), 0);
    QVERIFY2(world.demoLines().contains(QStringLiteral("onMsg 3 open")), qPrintable(world.demoLines().join(" | ")));
    QVERIFY(anyMessageContains(QStringLiteral("外部跳转/tester")));
    QVERIFY(anyMessageContains(QStringLiteral("工具:open")));

    // No channel, or one that is not in the list: nothing happens.
    s_capture->clear();
    QFile::remove(world.demoLog);
    world.command(QStringLiteral("VekWebAction?action=open&from=a"), 0);
    world.command(QStringLiteral("VekWebAction?channel=无此频道&action=open&from=b"), 0);
    // Not at the start: no web action.
    world.command(QStringLiteral("go VekWebAction?channel=工具&action=open"), 0);
    QVERIFY(world.demoLines().filter(QStringLiteral("open")).isEmpty());
    QVERIFY(!anyMessageContains(QStringLiteral("外部跳转")));
}

void TestWindowCommands::usageRecordTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line"); // the record's debug line; empty: none
    QTest::newRow("members") << R"(USERDATALOG:{"FunctionName":"打开","FunctionData":"文档","Tags":"t"})"
                             << R"("打开" "文档")";
    // 5 is a number, so the name becomes an empty text and the record is still written with d.
    QTest::newRow("missing and non-text members") << R"(USERDATALOG:{"FunctionName":5,"FunctionData":"d"})"
                                                  << R"("" "d")";
    QTest::newRow("no JSON") << "USERDATALOG:{FunctionName" << QString();
    // An array parses but holds no members, so the record has two empty texts; only text that does
    // not parse gives no record.
    QTest::newRow("JSON that is no object") << R"(USERDATALOG:["a"])" << R"("" "")";
}

void TestWindowCommands::usageRecordTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, line);
    World world;
    world.command(text, 0);
    // Broken JSON is recognised by the program's own complaint, since a missing record alone would
    // not show that the text was looked at.
    if (line.isEmpty())
        QVERIFY(anyMessageContains(QStringLiteral("USERDATALOG: no JSON after the colon")));
    else
        QVERIFY2(messages().contains(line), qPrintable(messages().join(" | ")));
}

void TestWindowCommands::copyDataEdges()
{
    World world;
    bool handled = false;
    // No bytes: handled, nothing queued, no 3045 comes.
    world.send(copyData(0, QByteArray()), &handled);
    QVERIFY(handled);
    QCOMPARE(world.window->queuedCopyDataCount(), 0);

    // Only the bytes before the NUL count.
    world.send(copyData(0, QByteArray("_Channel=任务;ab\0_Channel=任务;junk", 38)), &handled);
    QVERIFY(handled);
    QCOMPARE(world.window->queuedCopyDataCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(world.window->queuedCopyDataCount(), 0, ZelkTestHangMs);
    QVERIFY(world.demoLines().contains(QStringLiteral("onMsg 2 ab")));
    QVERIFY(world.demoLines().filter(QStringLiteral("junk")).isEmpty());

    // Too long a text is dropped, not queued.
    world.send(copyData(0, "_Channel=任务;" + QByteArray(VekMainWindow::MaxCopyDataBytes, 'x')), &handled);
    // The prefix adds 16 bytes to MaxCopyDataBytes letters, which puts the text over the bound. It
    // still counts as handled, as the empty one does; the queue and the log line show that it was
    // dropped.
    QVERIFY(handled);
    QCOMPARE(world.window->queuedCopyDataCount(), 0);
    QVERIFY(anyMessageContains(QStringLiteral("copy data dropped")));

    // A 3045 for a position that holds nothing (taken, or never given).
    bool queuedHandled = true;
    // The flag starts as true so that the false has to come from the window. lParam gives the
    // position; neither 0 nor -1 holds a text now.
    world.send(plain(VekMainWindow::QueuedCopyDataMessage, 0, 0), &queuedHandled);
    QVERIFY(!queuedHandled);
    world.send(plain(VekMainWindow::QueuedCopyDataMessage, 0, -1), &queuedHandled);
    QVERIFY(!queuedHandled);
}

void TestWindowCommands::queueIsBoundedAndDrains()
{
    World world;
    // A burst faster than the window runs its 3045s: the queue stops at
    // its bound and the rest is dropped.
    for (int i = 0; i < VekMainWindow::MaxQueuedCopyData + 20; ++i)
        world.send(copyData(2001, QByteArray::number(i)));
    // No event loop turns between the sends, so nothing in the queue is worked off and exactly the
    // last 20 texts are dropped.
    QCOMPARE(world.window->queuedCopyDataCount(), VekMainWindow::MaxQueuedCopyData);
    QTRY_COMPARE_WITH_TIMEOUT(world.window->queuedCopyDataCount(), 0, ZelkTestHangMs);
    QTRY_COMPARE_WITH_TIMEOUT(world.busMessages.size(), VekMainWindow::MaxQueuedCopyData, ZelkTestHangMs);

    // A long run with the event loop turning: every text is handled and
    // leaves the queue.
    world.busMessages.clear();
    // The event loop turns after each 100 texts, so the queue has to hold at least 100: with a
    // smaller bound some would be dropped and the count of 10000 would not be reached.
    for (int i = 0; i < 10000; ++i) {
        world.send(copyData(2001, QByteArray::number(i)));
        if (i % 100 == 99)
            QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(world.window->queuedCopyDataCount(), 0, ZelkTestHangMs);
    QTRY_COMPARE_WITH_TIMEOUT(world.busMessages.size(), 10000, ZelkTestHangMs);
    QCOMPARE(world.busMessages.last().second, QStringLiteral("9999"));
}

void TestWindowCommands::messageTable_data()
{
    QTest::addColumn<unsigned>("message");
    QTest::addColumn<quint64>("wParam");
    QTest::addColumn<bool>("handled");
    QTest::newRow("display change") << 126u << quint64(0) << true;
    // System commands come back as unhandled, which leaves them to the default processing.
    // messageTable() also checks that the window is still shown after them.
    QTest::newRow("minimise command") << 274u << quint64(0xF020) << false;
    QTest::newRow("other system command") << 274u << quint64(0xF060) << false;
    QTest::newRow("device change") << 537u << quint64(0) << true;
    QTest::newRow("soft manager tip") << 3026u << quint64(0) << true;
    QTest::newRow("accepted 3046") << 3046u << quint64(0) << true;
    QTest::newRow("accepted 3063") << 3063u << quint64(0) << true;
    QTest::newRow("nothing 3036") << 3036u << quint64(0) << true;
    QTest::newRow("nothing 3042") << 3042u << quint64(0) << true;
    QTest::newRow("nothing 3060") << 3060u << quint64(0) << true;
    QTest::newRow("nothing 3067") << 3067u << quint64(0) << true;
    QTest::newRow("nothing 3074") << 3074u << quint64(0) << true;
    QTest::newRow("support chat") << 3056u << quint64(0) << true;
    // A number between accepted ones is not taken for one of them: 3040 lies between 3036 and 3042
    // and is still refused.
    QTest::newRow("gap 3040") << 3040u << quint64(0) << false;
    QTest::newRow("gap 3062") << 3062u << quint64(0) << false;
    QTest::newRow("unknown") << 9999u << quint64(0) << false;
}

void TestWindowCommands::messageTable()
{
    QFETCH(unsigned, message);
    QFETCH(quint64, wParam);
    QFETCH(bool, handled);
    World world;
    // Starts as the opposite of the expected value, so a flag that was not written fails the
    // comparison.
    bool got = !handled;
    world.send(plain(message, wParam), &got);
    QCOMPARE(got, handled);
    QVERIFY(world.window->isVisible());
}

void TestWindowCommands::toggleHonoursCoveringWindows()
{
    World world;
    VekMainWindow *w = world.window.get();
    // 3029: forward, and the answer says it is visible.
    w->hide();
    QCOMPARE(world.send(plain(VekMainWindow::ShowWindowMessage)), qint64(1));
    QVERIFY(w->isVisible());

    // 3030 on a visible, uncovered window hides it; again shows it.
    QVERIFY(w->isNotCovered());
    world.send(plain(VekMainWindow::ToggleWindowMessage));
    QVERIFY(!w->isVisible());
    world.send(plain(VekMainWindow::ToggleWindowMessage));
    QVERIFY(w->isVisible());

    // Another window of the process over it: 3030 brings it forward instead.
    QWidget other;
    // A 100 by 100 window whose corner is at the centre of the main window covers only a part of
    // it; that is enough to count as covered.
    other.setGeometry(w->geometry().center().x(), w->geometry().center().y(), 100, 100);
    other.show();
    QVERIFY(!w->isNotCovered());
    world.send(plain(VekMainWindow::ToggleWindowMessage));
    QVERIFY(w->isVisible());
    other.hide();
    QVERIFY(w->isNotCovered());

    // Its own windows over it do not cover it: a toolbar it owns, and that
    // toolbar's own handle.
    auto *toolBar = new QWidget(w, Qt::Tool | Qt::FramelessWindowHint);
    // The handle belongs to the toolbar and the toolbar to the window, so ownership has to be
    // followed up two steps to find that the handle is the window's own.
    auto *handle = new QWidget(toolBar, Qt::Tool | Qt::FramelessWindowHint);
    for (QWidget *owned : {toolBar, handle}) {
        owned->setGeometry(w->geometry().center().x(), w->geometry().center().y(), 100, 100);
        owned->show();
    }
    QVERIFY(w->isNotCovered());
    world.send(plain(VekMainWindow::ToggleWindowMessage));
    QVERIFY(!w->isVisible());
}

void TestWindowCommands::signInMessageFollowsTheLoginState_data()
{
    QTest::addColumn<QByteArray>("result"); // the stand-in's sign-in result; empty: signed out
    QTest::addColumn<bool>("handled");
    QTest::addColumn<QString>("call");
    QTest::newRow("signed out: login") << QByteArray() << true << QStringLiteral("login");
    QTest::newRow("online: relogin") << QByteArray("online") << true << QStringLiteral("relogin");
    QTest::newRow("offline: nothing") << QByteArray("offline") << false << QString();
}

void TestWindowCommands::signInMessageFollowsTheLoginState()
{
    QFETCH(QByteArray, result);
    QFETCH(bool, handled);
    QFETCH(QString, call);
    World world;
    VekLoginIntf *login = VekLoginLibrary::loginIntf();
    QVERIFY(login);
    login->logout();
    if (!result.isEmpty()) {
        // The variable must be set before login(), which is the call it steers. With no result the
        // object stays signed out from the logout() above.
        world.env.setEnv("ZELK_LOGIN_RESULT", result);
        login->login();
    }
    // The preparation above may have logged a login of its own, which must not be counted.
    QFile::remove(world.loginLog);
    bool got = !handled;
    world.send(plain(VekMainWindow::SignInMessage), &got);
    QCOMPARE(got, handled);
    // The answer comes first; the sign-in window after it.
    auto calls = [&world] {
        return world.loginCalls().filter(QRegularExpression(QStringLiteral("^(re)?login$")));
    };
    // Read before the event loop turns: the sender already has its answer and no sign-in has
    // begun. Were login() called inside the message, the sender would have to wait for the sign-in
    // to end.
    QCOMPARE(calls(), QStringList());
    if (!call.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(calls(), QStringList{call}, ZelkTestHangMs);
    QCoreApplication::processEvents();
    QCOMPARE(calls(), call.isEmpty() ? QStringList() : QStringList{call});
}

void TestWindowCommands::signInMessageWhileSigningIn()
{
    World world;
    VekLoginIntf *login = VekLoginLibrary::loginIntf();
    login->logout();
    // With the delay the login object stays in SigningIn while the message is sent; the call runs
    // on its own thread, because it would block this one.
    world.env.setEnv("ZELK_LOGIN_DELAY_MS", "1000");
    // A failed check returns from the test at once, and destroying a std::thread that is still
    // joinable ends the program; the deleter below joins on that path too.
    std::thread signingIn([login] { login->login(); });
    // Joined whatever the outcome below.
    std::unique_ptr<std::thread, void (*)(std::thread *)> joiner(&signingIn, [](std::thread *t) { t->join(); });
    QTRY_COMPARE_WITH_TIMEOUT(login->loginState(), int(VekLoginIntf::SigningIn), ZelkTestHangMs);
    bool handled = true;
    world.send(plain(VekMainWindow::SignInMessage), &handled);
    QVERIFY(!handled);
    joiner.reset();
    // Only the sign-in already running called login().
    QCOMPARE(world.loginCalls().filter(QRegularExpression(QStringLiteral("^(re)?login$"))),
             QStringList{QStringLiteral("login")});
}

void TestWindowCommands::fromAnotherProcess()
{
    World world;
    const QString tool = qEnvironmentVariable("ZELK_MSG_TOOL");
    // A text from another program: the answer comes at once (0), the
    // command runs later from the window's own loop.
    QProcess sender;
    sender.start(tool, {QStringLiteral("copydata"), VekMainWindow::MainFrameProp, QStringLiteral("0"),
                        QStringLiteral("_Channel=任务;hello"), QStringLiteral("5000")});
    // The window answers from this thread, so the event loop has to run while the tool waits; a
    // blocking waitForFinished() would keep the answer from being given.
    QTRY_VERIFY_WITH_TIMEOUT(sender.state() == QProcess::NotRunning, ZelkTestHangMs);
    QCOMPARE(sender.readAllStandardOutput().trimmed(), QByteArray("answer 0"));
    QTRY_VERIFY_WITH_TIMEOUT(world.demoLines().contains(QStringLiteral("onMsg 2 hello")), ZelkTestHangMs);

    // A post is acknowledged and handled later: 3029 brings a hidden window
    // back in place of the floating bar.
    world.window->hide();
    ZelkSuspendedToolbar *bar = world.window->floatingBar();
    QVERIFY(bar);
    bar->show();
    QProcess poster;
    poster.start(tool, {QStringLiteral("post"), VekMainWindow::MainFrameProp, QStringLiteral("3029"),
                        QStringLiteral("0"), QStringLiteral("0")});
    QTRY_VERIFY_WITH_TIMEOUT(poster.state() == QProcess::NotRunning, ZelkTestHangMs);
    QCOMPARE(poster.readAllStandardOutput().trimmed(), QByteArray("posted"));
    QTRY_VERIFY_WITH_TIMEOUT(world.window->isVisible(), ZelkTestHangMs);
    QVERIFY(!bar->isVisible());
}

// Another program names a link channel of the list: the desktop opens it
// only when it is a web address.
void TestWindowCommands::webActionOpensOnlyWebAddresses()
{
    World world(ChannelList
                + QStringLiteral("[4]\nid=6\nname=链接\ntype=3\npath=/Zelk/Channels/Link\nURL=file:///etc/passwd\n"
                                 "[5]\nid=7\nname=帮助\ntype=3\npath=/Zelk/Channels/Help\nURL=http://127.0.0.1:9/help\n"));
    // Takes over the three schemes, so an opened address lands in a list and not in the desktop's
    // programs; with file included, a wrongly opened file address would be seen too.
    ZelkUrlRecorder desktop({"file", "http", "https"});
    const QString tool = qEnvironmentVariable("ZELK_MSG_TOOL");
    // The window answers from this thread's loop, which the wait keeps running.
    auto webAction = [&tool](const QString &channel, const QString &from) {
        QProcess sender;
        sender.start(tool, {QStringLiteral("copydata"), VekMainWindow::MainFrameProp, QStringLiteral("0"),
                            QStringLiteral("VekWebAction?Channel=%1&Action=open&From=%2").arg(channel, from),
                            QStringLiteral("5000")});
        QDeadlineTimer deadline(ZelkTestHangMs);
        while (sender.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(20);
        return sender.state() == QProcess::NotRunning && sender.readAllStandardOutput().trimmed() == "answer 0";
    };

    QVERIFY(webAction(QStringLiteral("链接"), QStringLiteral("mail")));
    // The action's record comes after the channel's launch.
    QTRY_VERIFY_WITH_TIMEOUT(anyMessageContains(QStringLiteral("外部跳转/mail")), ZelkTestHangMs);
    // An empty list means something only after the action's record has appeared, because by then
    // the launch has been tried.
    QCOMPARE(desktop.opened(), QList<QUrl>());
    QVERIFY(anyMessageContains(QStringLiteral("channel 链接 refused")));

    QVERIFY(webAction(QStringLiteral("帮助"), QStringLiteral("news")));
    QTRY_VERIFY_WITH_TIMEOUT(anyMessageContains(QStringLiteral("外部跳转/news")), ZelkTestHangMs);
    QCOMPARE(desktop.opened(), QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:9/help"))});
}

void TestWindowCommands::pipeFromAnotherProcess()
{
    World world;
    const QString tool = qEnvironmentVariable("ZELK_MSG_TOOL");
    auto pipe = [&tool](const QString &number, const QString &text) {
        QProcess p;
        p.start(tool, {QStringLiteral("pipe"), ZelkPipeName, number, text});
        // waitForFinished() may block here, unlike in the copydata case: the tool only reports
        // that it has sent, and the window acts later, when the event loop runs.
        return p.waitForFinished(ZelkTestHangMs) && p.readAllStandardOutput().trimmed() == "sent";
    };
    world.window->hide();
    world.window->floatingBar()->show();
    QVERIFY(pipe(QStringLiteral("3029"), QString()));
    QTRY_VERIFY_WITH_TIMEOUT(world.window->isVisible(), ZelkTestHangMs);
    QVERIFY(!world.window->floatingBar()->isVisible());

    // Copy data cannot come by pipe: 74 is ignored with a log line.
    QVERIFY(pipe(QStringLiteral("74"), QString()));
    QTRY_VERIFY_WITH_TIMEOUT(anyMessageContains(QStringLiteral("pipe message 74 ignored")), ZelkTestHangMs);
    // A number with a text is ignored (no re-post).
    world.window->hide();
    // Being ignored cannot be waited for. If this 3029 did show the window, the toggle that
    // follows would hide it again, so a visible window at the end proves that only the toggle
    // acted.
    QVERIFY(pipe(QStringLiteral("3029"), QStringLiteral("x")));
    QVERIFY(pipe(QStringLiteral("3030"), QString())); // ends the wait: shows it
    QTRY_VERIFY_WITH_TIMEOUT(world.window->isVisible(), ZelkTestHangMs);
    // 3031 carries a usage record as JSON.
    QVERIFY(pipe(QStringLiteral("3031"), QStringLiteral(R"({"FuncName":"管道","FuncData":"记录"})")));
    // The members here are FuncName and FuncData, not FunctionName and FunctionData as after
    // USERDATALOG:, yet the record line has the same form.
    QTRY_VERIFY_WITH_TIMEOUT(messages().contains(QStringLiteral(R"("管道" "记录")")), ZelkTestHangMs);
}

void TestWindowCommands::fuzzFixtures_data()
{
    // The fuzzer's seeds and every input it ever found.
    ZelkFuzzReplay::addRows(QStringLiteral("textcommand"));
}

void TestWindowCommands::fuzzFixtures()
{
    QFETCH(QString, path);
    QFETCH(bool, seed);
    const QByteArray input = ZelkFuzzReplay::read(path);
    // The result is a set of bits that tells what the input was read as; 0 means nothing. Inputs
    // that are not seeds have no expected result and pass by running to the end.
    const int read = TextCommandFuzz::run(ZelkFuzzReplay::bytes(input), size_t(input.size()));
    // The seeds are commands the programs send; the pipe's usage record is
    // none of the window's; the pipe's frames are read as frames.
    if (seed && path.endsWith(QLatin1String("pipe-frames")))
        QVERIFY(read & 8);
    else if (seed && !path.endsWith(QLatin1String("pipe-usage-record")))
        QVERIFY(read != 0);
}

namespace {

// Notes each modal window that opens (its class and, for the options
// dialog, the scroll position) and closes it at once.
struct ModalCloser
{
    QStringList seen;
    QList<int> scroll;
    QTimer timer;
    // A test can hold a window open by replacing this; the default lets it be closed at the first
    // tick.
    std::function<bool()> mayClose = [] { return true; };

    ModalCloser()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // The timer also fires inside a dialog's own event loop, which is what lets a blocking
            // exec() be ended from here.
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !mayClose())
                return;
            seen << QString::fromLatin1(modal->metaObject()->className());
            if (auto *options = qobject_cast<VekOptionsSettingDialog *>(modal))
                scroll << options->body()->scrollArea()->verticalScrollBar()->value();
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        });
        timer.start();
    }
};

} // namespace

void TestWindowCommands::windowOpeningMessagesAnswerFirst_data()
{
    QTest::addColumn<unsigned>("message");
    QTest::addColumn<quint64>("wParam");
    QTest::addColumn<QString>("window");
    QTest::newRow("3049 options at page 3") << 3049u << quint64(3) << QStringLiteral("VekOptionsSettingDialog");
    QTest::newRow("3049 options at page 1") << 3049u << quint64(1) << QStringLiteral("VekOptionsSettingDialog");
    QTest::newRow("3070 skins") << 3070u << quint64(0) << QStringLiteral("VekSkinManager");
}

void TestWindowCommands::windowOpeningMessagesAnswerFirst()
{
    QFETCH(unsigned, message);
    QFETCH(quint64, wParam);
    QFETCH(QString, window);
    World world;
    world.window->hide();
    ModalCloser closer;
    bool handled = false;
    world.send(plain(message, wParam), &handled);
    QVERIFY(handled);
    // Answered before the window opened.
    QVERIFY(closer.seen.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(closer.seen, QStringList{window}, ZelkTestHangMs);
    QVERIFY(world.window->isVisible());
    if (message == 3049u) {
        // The expected scroll position is taken from a second dialog set to the same page, so it
        // does not depend on fonts or layout. The check for more than 0 rules out that both simply
        // stayed at the top.
        VekOptionsSettingDialog reference;
        reference.show();
        QVERIFY(QTest::qWaitForWindowExposed(&reference));
        reference.showCategory(int(wParam));
        QCOMPARE(closer.scroll, QList<int>{reference.body()->scrollArea()->verticalScrollBar()->value()});
        QVERIFY(closer.scroll.first() > 0);
    }
}

void TestWindowCommands::loginRequestMessage()
{
    World world;
    VekLoginLibrary::loginIntf()->logout();
    QFile::remove(world.loginLog);
    bool handled = false;
    world.send(plain(VekMainWindow::LoginRequestMessage), &handled);
    QVERIFY(handled);
    // The answer is given before login() is called, as with the other messages that open a window.
    QVERIFY(world.loginCalls().isEmpty());
    // The sign-in window opens, and the start page hears of it.
    QTRY_VERIFY_WITH_TIMEOUT(world.loginCalls().contains(QStringLiteral("login")), ZelkTestHangMs);
    QTRY_VERIFY_WITH_TIMEOUT(world.demoLines().contains(QStringLiteral("onMsg 1 Login-")), ZelkTestHangMs);
}

void TestWindowCommands::optionsFromSendersThatGiveUp()
{
    World world;
    const QString tool = qEnvironmentVariable("ZELK_MSG_TOOL");
    // Declared before closer, whose timer reads it through the lambda, so it is still there when
    // closer is destroyed.
    QProcess *sender = nullptr;
    ModalCloser closer;
    // The dialog is closed only once its sender has given up and gone.
    closer.mayClose = [&sender] { return sender && sender->state() == QProcess::NotRunning; };
    for (int i = 0; i < 10; ++i) {
        QProcess process;
        sender = &process;
        process.start(tool, {QStringLiteral("send"), VekMainWindow::MainFrameProp, QStringLiteral("3049"),
                             QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("200")});
        QTRY_COMPARE_WITH_TIMEOUT(closer.seen.size(), i + 1, ZelkTestHangMs);
        // process is destroyed at the end of the round; with the pointer cleared first, the timer
        // cannot read it afterwards.
        sender = nullptr;
    }
    QVERIFY(world.window->isVisible());
}

void TestWindowCommands::killAppWaitsOffTheGuiThread()
{
    World world;
    // A companion window that does not answer its close request: the
    // program waits for it up to its bound, then ends it.
    world.env.setEnv("ZELK_APP_CLOSE_WAIT_MS", QByteArray::number(ZelkTestHangMs));
    const QString program = world.env.path(QStringLiteral("companion/TvSoftMgr"));
    QDir().mkpath(QFileInfo(program).path());
    // The message tool plays the companion and is copied so that its process bears the name
    // TvSoftMgr, which the command below gives.
    QVERIFY(QFile::copy(qEnvironmentVariable("ZELK_MSG_TOOL"), program));
    const QString log = world.env.path(QStringLiteral("companion.log"));
    ZelkTestProcess companion;
    // The delay is ten times the close wait, so the companion cannot answer in time by itself: the
    // wait ends by the bound or by the kill below.
    QVERIFY(companion.start(program,
                            {QStringLiteral("listen"), QStringLiteral("TVSOFTMGR_MAIN_FRAME"), QStringLiteral("--log"),
                             log, QStringLiteral("--delay"), QString::number(10 * ZelkTestHangMs)},
                            QStringLiteral("ready")));

    // While the program waits for the answer, the GUI thread goes on: its
    // timer sees the request arrive and ends the companion, which ends the
    // wait. Were the wait on the GUI thread, the timer would run only after
    // the bound, with the companion already ended by the program.
    bool sawTheWait = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        // The companion logs the request before its delayed answer, so this line marks that the
        // program has asked and is now waiting.
        if (!fileLines(log).contains(QStringLiteral("message 2027 0 0")))
            return;
        watch.stop();
        sawTheWait = companion.process().state() == QProcess::Running;
        companion.kill();
    });
    // Started first, because the wait falls within command() and the ticks have to come during it.
    watch.start(20);
    world.command(QStringLiteral("KillApp-closeapp:TvSoftMgr.exe"), 0);
    watch.stop();
    QVERIFY(sawTheWait);
    QVERIFY(companion.waitForFinished());
}

ZELK_TEST_GUI_MAIN(TestWindowCommands)
#include "tst_windowcommands.moc"
