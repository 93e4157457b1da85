#include "Platform/PlatformCodec.h"
#include "Platform/PlatformRegistry.h"
#include "Base/ZelkConstants.h"
#include "Common/bus/VekMessageCenter.h"
#include "Common/bus/VekSignalSlotMessageListener.h"
#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "Common/plugin/ZelkFileTransLibrary.h"
#include "Common/system/ZelkConfigIni.h"
#include "Common/system/ZelkFolderUtils.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Common/system/ZelkSystemInfo.h"
#include "CommonFunc/VekMsgFrame.h"
#include "CommonFunc/ZelkUserDataLogUtils.h"
#include "App/Shared/ZelkExitCodes.h"
#include "App/MainWindow/VekMainWindow.h"
#include "App/MainWindow/TvToolButtonWidget.h"
#include "App/MainWindow/VekSysTaskWidget.h"
#include "Interfaces/VekWebViewWrapper.h"
#include "App/Service/ZelkTCPLoginThread.h"
#include "ZelkMessageCapture.h"
#include "ZelkModalAnswerer.h"
#include "App/ToolBar/ZelkMainTopToolBar.h"
#include "App/ToolBar/ZelkTopToolBarItemFrame.h"
#include "App/Startup/ZelkStartup.h"
#include "App/Service/ZelkTCPAddGetThread.h"
#include "App/MainMenu/ZelkMainWindowCommon.h"
#include "App/FloatingBar/ZelkSuspendedItem.h"
#include "App/FloatingBar/ZelkSuspendedToolbar.h"
#include "App/Update/ZelkUpdaterLauncher.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestHttpServer.h"
#include "ZelkTestProcess.h"
#include "ZelkTestWait.h"
#include "ZelkTestWebServices.h"
#include "WebTestWorld.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QWebView>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>

namespace {

// Every message of the process, from any thread.
std::unique_ptr<ZelkMessageCapture> s_capture;

QStringList messages()
{
    return s_capture->texts();
}

// Answers the next modal box by clicking the button with that text, after
// noting the box's message.
void answerNextBox(const QString &button, QString *text)
{
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, button, text] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        poll->stop();
        poll->deleteLater();
        for (QLabel *label : modal->findChildren<QLabel *>()) {
            if (text && label->wordWrap())
                *text = label->text();
        }
        for (QAbstractButton *b : modal->findChildren<QAbstractButton *>()) {
            if (b->text() == button) {
                b->click();
                return;
            }
        }
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->done(-1);
    });
    poll->start();
}

const QByteArray WebPageColour = "#3366cc";

// Where every window of the test sends its usage records: the web-services
// stand-in, whose request log the tests read.
QString s_logWebsite;
QString s_requestLog;

// The usage records the stand-in received with this operation, as their
// bodies, whatever it answered.
QList<QJsonObject> postedRecords(const QString &operation)
{
    QList<QJsonObject> out;
    QFile f(s_requestLog);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.value("target").toString() != QLatin1String("/api/client/log"))
            continue;
        const QJsonObject body = QJsonDocument::fromJson(entry.value("body").toString().toUtf8()).object();
        if (body.value("modularOperation").toString() == operation)
            out << body;
    }
    return out;
}

QList<QJsonObject> waitPostedRecords(const QString &operation)
{
    QDeadlineTimer deadline(ZelkTestHangMs);
    QList<QJsonObject> out = postedRecords(operation);
    while (out.isEmpty() && !deadline.hasExpired()) {
        QTest::qWait(50);
        out = postedRecords(operation);
    }
    return out;
}

// Names the updater the watchdog ends after this run (config.ini of the
// current world) and returns the name: the watchdog ends every process of
// the user with that name, also one another test started.
QString useOwnUpdaterName()
{
    // A process name keeps 15 characters.
    const QString name = QStringLiteral("mwUpd%1").arg(QCoreApplication::applicationPid());
    setConfigIniValue(QStringLiteral("Update/ProcessName"), name + QStringLiteral(".exe"));
    return name;
}

// QCoreApplication::quit() and exit() outside the application's own loop
// leave a flag that makes every later event loop return at once; a short
// pass through exec() clears it.
void clearQuitRequest()
{
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

} // namespace

// One installation for one window: channel.ini, the page libraries where
// the main program looks for them, the common skin.
struct World
{
    ZelkTestEnvironment env;
    QString bin;
    QString demoLog;

    explicit World(const QString &ini)
    {
        bin = env.path(QStringLiteral("Zelk/Core/Bin"));
        QDir().mkpath(bin);
        QDir().mkpath(env.path(QStringLiteral("Zelk/Channels/DemoPage")));
        env.writeFile(QStringLiteral("Zelk/Core/Bin/channel.ini"), PlatformCodec::toGbk(ini));
        QFile::link(qEnvironmentVariable("ZELK_WEB_CHANNEL_LIBRARY"), bin + QStringLiteral("/libVekWebChannelDll.so"));
        QFile::link(qEnvironmentVariable("ZELK_DEMO_PAGE_LIBRARY"),
                    env.path(QStringLiteral("Zelk/Channels/DemoPage/libDemoPage.so")));
        QFile::link(ZelkTestEnvironment::sourceDir() + QStringLiteral("/resources/Bin/Skin"),
                    bin + QStringLiteral("/Skin"));
        demoLog = env.path(QStringLiteral("demo.log"));
        env.setEnv("ZELK_APP_DIR", QFile::encodeName(bin));
        env.setEnv("ZELK_DEMO_PAGE_LOG", QFile::encodeName(demoLog));
        env.setEnv("ZELK_APP_WATCHDOG_TICK_MS", "20");
        env.setEnv("ZELK_FILETRANS_LOG", QFile::encodeName(env.path(QStringLiteral("filetrans.log"))));
        ZelkConfigIni::setBaseDir(env.workDir());
        // Signed as the services expect, so the usage records are taken
        // and leave the queue: refused ones would be sent again on every
        // run, a longer run each time.
        WebTestWorld::setSigningKey();
    }

    std::unique_ptr<VekMainWindow> window()
    {
        auto w = std::make_unique<VekMainWindow>();
        w->initChannelsAndServices();
        w->show();
        w->showFirstChannel();
        return w;
    }

    QStringList demoLines() const
    {
        QFile f(demoLog);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                           : QStringList();
    }
};

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void pagesFromTheChannelList();
    void webPagesLoadOnlyWebAddresses_data();
    void webPagesLoadOnlyWebAddresses();
    void channelSwitchById_data();
    void channelSwitchById();
    void topToolBarFollowsTheChannelShown();
    void savedChannelIsNotRestored();
    void channelChangeTellsThePageAndRecordsTime();
    void pageCommands();
    void quitRefused_data();
    void quitRefused();
    void quitAllowedClearsTheUserValues();
    void watchdogEndsASilentUpdater();
    void watchdogKeepsAReportingUpdater();
    void watchdogCountsEachUpdaterAfresh();
    void ticket_data();
    void ticket();
    void kickOutSwitchesAccount();
    void timedCheckFindsTheKickOut();
    void kickOutReportedTwiceShowsOneBox();
    void serviceTimersRunTheChecks();
    void startIsRecordedWithSystemAndWorkArea();
    void busMessagesOfTheWindow();
    void staysAtTheOrigin();
    void grabShowsBothPages();
    void destructionReleasesBothLibraries();
    void floatingBarFollowsTheWindow_data();
    void floatingBarFollowsTheWindow();
    void mainMenuEntries();
    void mainMenuChecksForUpdates();
    void mainMenuActions_data();
    void mainMenuActions();
    void floatingBarRecordsItsUse();
    // Last: an allowed company switch stays chosen in the login stand-in.
    void companySwitch_data();
    void companySwitch();

private:
    QString standardIni() const;
    ZelkTestHttpServer m_server;
    QTemporaryDir m_servicesDir;
    ZelkTestWebServices m_services;
};

void TestMainWindow::initTestCase()
{
    s_capture = std::make_unique<ZelkMessageCapture>(ZelkMessageCapture::Forward::Yes);
    QVERIFY(m_server.isListening());
    m_server.setReply("/web", ZelkTestHttpServer::Reply::text(
                                  200, "<html><body style='margin:0;background:" + WebPageColour
                                           + "'><p>web</p></body></html>",
                                  "text/html; charset=utf-8"));

    QVERIFY(m_servicesDir.isValid());
    const QString world = m_servicesDir.filePath(QStringLiteral("world"));
    const QString account = WebTestWorld::write(world);
    WebTestWorld::setSigningKey();
    s_requestLog = m_servicesDir.filePath(QStringLiteral("requests.log"));
    QVERIFY(m_services.start({"--data", world, "--account", account, "--log", s_requestLog}));
    s_logWebsite = QStringLiteral("http://127.0.0.1:%1").arg(m_services.port());

    // The shared library reads its own settings file, found once at its
    // first use; pin it to one that outlives every world of this test.
    const QString config = m_servicesDir.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(config));
    {
        QSettings ini(config + QLatin1Char('/') + ZelkConfigIni::fileName(), QSettings::IniFormat);
        ini.setValue(ZelkSiteSettings::LogWebsiteKey, s_logWebsite);
        ini.setValue(ZelkUsageLogSettings::PeriodKey, 100);
        ini.setValue(ZelkUsageLogSettings::RetryCapKey, 400);
    }
    const QByteArray previous = qgetenv("ZELK_CONFIG_DIR");
    qputenv("ZELK_CONFIG_DIR", QFile::encodeName(config));
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("test start"), QString(), QString());
    qputenv("ZELK_CONFIG_DIR", previous);
    QVERIFY(!waitPostedRecords(QStringLiteral("test start")).isEmpty());
}

void TestMainWindow::init()
{
    s_capture->clear();
}

QString TestMainWindow::standardIni() const
{
    // Groups sort a, b, c, d: a program, the software manager, a native page
    // and a web page.
    return QStringLiteral("[a]\nid=1\nname=程序\ntype=1\nfileName=Prog.exe\n"
                          "[b]\nid=5\nname=软件管家\ntype=2\nfileName=Mgr.exe\n"
                          "[c]\nid=2\nname=任务\ntype=0\nfileName=DemoPage.dll\niconName=renwu.png\n"
                          "[d]\nid=4\nname=云文档\ntype=4\npath=/Zelk/Channels/WebDemo\nURL=%1\n")
        .arg(m_server.url(QStringLiteral("/web")));
}

void TestMainWindow::pagesFromTheChannelList()
{
    World world(standardIni() + QStringLiteral("[e]\nid=8\nname=坏\ntype=0\nfileName=../../evil.dll\n"
                                               "[f]\nid=9\nname=缺\ntype=0\nfileName=Missing.dll\n"));
    auto w = world.window();
    QStackedWidget *pages = w->pageStack();
    QCOMPARE(pages->count(), 2);
    QCOMPARE(w->pageToChannel(), (QHash<int, int>{{0, 2}, {1, 3}}));
    auto *demo = qobject_cast<VekMsgFrame *>(pages->widget(0));
    QVERIFY(demo);
    QCOMPARE(demo->channelId(), 2);
    QVERIFY(pages->widget(1)->inherits("VekWebViewWrapper"));
    auto *web = static_cast<VekWebViewWrapper *>(pages->widget(1));
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestsFor("/web").size(), 1, ZelkTestHangMs);
    QCOMPARE(web->webView()->page()->linkDelegationPolicy(), QWebPage::DelegateAllLinks);
    QCOMPARE(w->pageByChannelName(QStringLiteral("云文档")), pages->widget(1));
    QCOMPARE(w->startPage(), nullptr); // no "开始工作" channel
    // Every channel has its button, page channels switch pages.
    QCOMPARE(w->taskWidget()->buttons().size(), 6);
}

void TestMainWindow::webPagesLoadOnlyWebAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("file") << "file:///etc/passwd";
    QTest::newRow("javascript") << "javascript:alert(1)";
    QTest::newRow("smb") << "smb://203.0.113.9/share/page.html";
    QTest::newRow("http without a host") << "http:///web";
    QTest::newRow("bare path") << "/etc/passwd";
}

// A web page's address comes from the unsigned list: a channel whose
// address is no web page gets no page, the others are built as before.
void TestMainWindow::webPagesLoadOnlyWebAddresses()
{
    QFETCH(QString, address);
    World world(QStringLiteral("[a]\nid=4\nname=坏\ntype=4\npath=/Zelk/Channels/Bad\nURL=%1\n"
                               "[b]\nid=6\nname=云文档\ntype=4\npath=/Zelk/Channels/WebDemo\nURL=%2\n")
                    .arg(address, m_server.url(QStringLiteral("/web"))));
    auto w = world.window();
    QStackedWidget *pages = w->pageStack();
    QCOMPARE(pages->count(), 1);
    QCOMPARE(w->pageToChannel(), (QHash<int, int>{{0, 1}}));
    auto *web = static_cast<VekWebViewWrapper *>(pages->widget(0));
    QCOMPARE(web->currentUrl(), QUrl(m_server.url(QStringLiteral("/web"))));
    QVERIFY(messages().filter(QStringLiteral("channel 坏 refused")).size() == 1);
    // The refused channel keeps its button.
    QCOMPARE(w->taskWidget()->buttons().size(), 2);
}

void TestMainWindow::channelSwitchById_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("page");   // -1: the page stays
    QTest::addColumn<int>("button"); // channel index of the selected button
    // Records: 0 program (id 1), 1 software manager (5), 2 web link (6),
    // 3 page (2), 4 web page (4), 5 page (3).
    QTest::newRow("first page") << 2 << 0 << 3;
    QTest::newRow("web page") << 4 << 1 << 4;
    QTest::newRow("last page") << 3 << 2 << 5;
    QTest::newRow("program: no page, not started") << 1 << -1 << 5;
    QTest::newRow("software manager: nothing") << 5 << -1 << 5;
    QTest::newRow("web link: nothing") << 6 << -1 << 5;
    QTest::newRow("unknown id") << 42 << -1 << 5;
}

void TestMainWindow::channelSwitchById()
{
    QFETCH(int, id);
    QFETCH(int, page);
    QFETCH(int, button);
    World world(QStringLiteral("[a]\nid=1\nname=程序\ntype=1\nfileName=Prog.exe\n"
                               "[b]\nid=5\nname=软件管家\ntype=2\nfileName=Mgr.exe\n"
                               "[c]\nid=6\nname=链接\ntype=3\npath=/Zelk/Channels/Link\nURL=http://127.0.0.1:9/link\n"
                               "[d]\nid=2\nname=任务\ntype=0\nfileName=DemoPage.dll\n"
                               "[e]\nid=4\nname=云文档\ntype=4\npath=/Zelk/Channels/WebDemo\nURL=%1\n"
                               "[f]\nid=3\nname=工具\ntype=0\nfileName=DemoPage.dll\n")
                    .arg(m_server.url(QStringLiteral("/web"))));
    // Started programs and opened addresses leave their traces.
    const QString started = world.env.path(QStringLiteral("started"));
    for (const char *name : {"Prog", "Mgr"}) {
        const QString path = world.env.writeFile(QStringLiteral("Zelk/Channels/%1/%1").arg(QLatin1String(name)),
                                                 "#!/bin/sh\necho " + QByteArray(name) + " >> '"
                                                     + QFile::encodeName(started) + "'\n");
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    }
    const QString shell = world.env.path(QStringLiteral("shell.log"));
    world.env.setEnv("ZELK_SHELL_CAPTURE", QFile::encodeName(shell));
    auto w = world.window();
    QCOMPARE(w->pageToChannel(), (QHash<int, int>{{0, 3}, {1, 4}, {2, 5}}));
    // From the last page, so that every switch shows.
    w->slotChangeChannl(3);
    QCOMPARE(w->pageStack()->currentIndex(), 2);

    w->slotChangeChannl(id);
    QCOMPARE(w->pageStack()->currentIndex(), page < 0 ? 2 : page);
    const QList<TvToolButtonWidget *> buttons = w->taskWidget()->buttons();
    for (int i = 0; i < buttons.size(); ++i)
        QCOMPARE(buttons.at(i)->isSelected(), i == button);
    // A program channel runs to its end within the click.
    QVERIFY(!QFileInfo::exists(started));
    QVERIFY(!QFileInfo::exists(shell));
}

// The top toolbar and the window name channels by id both ways, also when
// the list puts channels without a page (a program, a refused web page)
// among the bar's items: the bar marks the item of the channel shown.
void TestMainWindow::topToolBarFollowsTheChannelShown()
{
    World world(QStringLiteral("[a]\nid=1\nname=程序\ntype=1\nfileName=Prog.exe\n"
                               "[b]\nid=2\nname=任务\ntype=0\nfileName=DemoPage.dll\n"
                               "[c]\nid=4\nname=坏\ntype=4\npath=/Zelk/Channels/Bad\nURL=file:///etc/passwd\n"
                               "[d]\nid=3\nname=工具\ntype=0\nfileName=DemoPage.dll\n"));
    // Built as start-up builds them.
    auto w = std::make_unique<VekMainWindow>();
    auto *bar = new ZelkMainTopToolBar(w.get());
    bar->show();
    ZelkStartup::connectTopToolBar(bar, w.get());
    w->initChannelsAndServices();
    w->show();
    w->showFirstChannel();
    QCOMPARE(w->pageToChannel(), (QHash<int, int>{{0, 1}, {1, 3}}));

    QHash<int, ZelkTopToolBarItemFrame *> items;
    for (int i = 0; i < bar->itemRow()->count(); ++i) {
        if (auto *item = qobject_cast<ZelkTopToolBarItemFrame *>(bar->itemRow()->itemAt(i)->widget()))
            items.insert(item->id(), item);
    }
    QVERIFY(items.contains(1) && items.contains(2) && items.contains(3) && items.contains(4));
    auto selectedItems = [&items] {
        QList<int> ids;
        for (int id = 1; id <= 5; ++id) {
            if (items.contains(id)
                && items.value(id)->captionLabel()->styleSheet().contains(QStringLiteral("#75ceff"),
                                                                          Qt::CaseInsensitive))
                ids << id;
        }
        return ids;
    };
    auto selectedButtons = [&w] {
        QList<int> indexes;
        const QList<TvToolButtonWidget *> buttons = w->taskWidget()->buttons();
        for (int i = 0; i < buttons.size(); ++i) {
            if (buttons.at(i)->isSelected())
                indexes << i;
        }
        return indexes;
    };
    QCOMPARE(selectedItems(), QList<int>{2});

    // To the second page, past the refused web page.
    emit bar->sigChangeChannl(3);
    QCOMPARE(w->pageStack()->currentIndex(), 1);
    QCOMPARE(selectedItems(), QList<int>{3});
    QCOMPARE(selectedButtons(), QList<int>{3});
    // Channels without a page switch nothing.
    for (int id : {4, 1}) {
        emit bar->sigChangeChannl(id);
        QCOMPARE(w->pageStack()->currentIndex(), 1);
        QCOMPARE(selectedItems(), QList<int>{3});
        QCOMPARE(selectedButtons(), QList<int>{3});
    }
    // A click on the task bar is reported to the bar the same way.
    w->taskWidget()->slotOnChannelClicked(1);
    QCOMPARE(w->pageStack()->currentIndex(), 0);
    QCOMPARE(selectedItems(), QList<int>{2});
    // The channel shown already: the page stays and is announced again.
    emit items.value(3)->sigSetFocus();
    QVERIFY(selectedItems().isEmpty());
    emit bar->sigChangeChannl(2);
    QCOMPARE(w->pageStack()->currentIndex(), 0);
    QCOMPARE(selectedItems(), QList<int>{2});
    QCOMPARE(selectedButtons(), QList<int>{1});

    // The address fetch the bar's handle started ends with the test.
    w.reset();
    QVERIFY(ZelkTCPAddGetThread::instance()->wait(ZelkTestHangMs));
}

void TestMainWindow::savedChannelIsNotRestored()
{
    World world(standardIni());
    PlatformRegistry::setValue(ZelkRegPaths::Root, QStringLiteral("Channel"), 4);
    auto w = world.window();
    QCOMPARE(w->pageStack()->currentIndex(), 0);
    QCOMPARE(PlatformRegistry::value(ZelkRegPaths::Root, QStringLiteral("Channel")).toInt(), 2);
}

void TestMainWindow::channelChangeTellsThePageAndRecordsTime()
{
    World world(standardIni() + QStringLiteral("[e]\nid=3\nname=工具\ntype=0\nfileName=DemoPage.dll\n"));
    auto w = world.window();
    QCOMPARE(w->pageStack()->count(), 3);
    // The first showing makes no display-time record.
    QVERIFY(!messages().join(QLatin1Char('\n')).contains(QStringLiteral("频道显示时长")));
    QVERIFY(world.demoLines().contains(QStringLiteral("onMsg 2 任务")));

    w->taskWidget()->slotOnChannelClicked(4); // the 工具 channel, third page
    QCOMPARE(w->pageStack()->currentIndex(), 2);
    QCOMPARE(PlatformRegistry::value(ZelkRegPaths::Root, QStringLiteral("Channel")).toInt(), 3);
    QVERIFY(messages().contains(QStringLiteral("\"频道显示时长\" \"0\"")));
    const QStringList lines = world.demoLines();
    QVERIFY(lines.contains(QStringLiteral("onMsg 3 工具")));
    QVERIFY(lines.contains(QStringLiteral("onMsg 3 TOOLS|3")));

    w->slotChannelChangeNew(3);
    QVERIFY(world.demoLines().contains(QStringLiteral("onMsg 3 TOOLSNEW|3")));
}

void TestMainWindow::pageCommands()
{
    World world(standardIni());
    auto w = world.window();
    auto *demo = qobject_cast<VekMsgFrame *>(w->pageStack()->widget(0));
    QVERIFY(demo);

    // A page's command naming a channel: the rest goes to that page.
    demo->onMsg(QStringLiteral("demo:post=x_Channel=任务;hello"));
    QVERIFY(world.demoLines().contains(QStringLiteral("onMsg 2 hello")));

    // A page's blocking request: the sign-in state lands in the registry.
    PlatformRegistry::setValue(ZelkRegPaths::Root, QStringLiteral("IsLogin"), 7);
    demo->onMsg(QStringLiteral("demo:send=IsLogin"));
    QCOMPARE(PlatformRegistry::value(ZelkRegPaths::Root, QStringLiteral("IsLogin")).toInt(),
             VekLoginLibrary::loginIntf() ? VekLoginLibrary::loginIntf()->loginState() : 0);

    // A badge count reaches the channel's button.
    QSignalSpy tips(w.get(), &VekMainWindow::sigChangeChannelTipNum);
    demo->onMsg(QStringLiteral("demo:tip=4"));
    QCOMPARE(tips.count(), 1);
    QCOMPARE(w->taskWidget()->buttons().at(2)->tipNumber(), QStringLiteral("4"));

    // A display change resizes the window to the work area and tells the pages.
    w->slotWMDisplayChange();
    QVERIFY(world.demoLines().contains(QStringLiteral("onMsg 2 WM_DISPLAYCHANGE")));
    QCOMPARE(w->size(), QGuiApplication::primaryScreen()->availableGeometry().size());
}

void TestMainWindow::quitRefused_data()
{
    QTest::addColumn<bool>("throughClose"); // slotclose path instead of closeEvent
    QTest::newRow("close event") << false;
    QTest::newRow("slotclose") << true;
}

void TestMainWindow::quitRefused()
{
    QFETCH(bool, throughClose);
    World world(standardIni() + QStringLiteral("[e]\nid=3\nname=工具\ntype=0\nfileName=DemoPage.dll\n"));
    world.env.setEnv("ZELK_DEMO_PAGE_CANQUIT", "false");
    world.env.setEnv("ZELK_DEMO_PAGE_QUIT_MESSAGE", "正在传输文件");
    PlatformRegistry::setString(ZelkRegPaths::Root, QStringLiteral("UserName"), QStringLiteral("someone"));
    auto w = world.window();

    QString question;
    answerNextBox(QStringLiteral("取消"), &question);
    if (throughClose) {
        w->slotclose();
        QVERIFY(!w->isVisible()); // Cancel leaves it hidden
    } else {
        QVERIFY(!w->close());
        QVERIFY(w->isVisible());
    }
    // Both refusing pages give their reason, each followed by a line feed.
    QCOMPARE(question, QStringLiteral("正在传输文件\n正在传输文件\n"));
    QCOMPARE(qApp->property("isCanQuit").toBool(), false);
    QCOMPARE(PlatformRegistry::value(ZelkRegPaths::Root, QStringLiteral("UserName")).toString(),
             QStringLiteral("someone"));
    QVERIFY(!qApp->property("ExitCmd").isValid());
}

void TestMainWindow::quitAllowedClearsTheUserValues()
{
    World world(standardIni());
    world.env.setEnv("ZELK_DEMO_PAGE_CANQUIT", "false");
    for (const char *name : {"UserName", "UserLoginPW", "UserNikeName"})
        PlatformRegistry::setString(ZelkRegPaths::Root, QLatin1String(name), QStringLiteral("x"));
    PlatformRegistry::setDWord(ZelkRegPaths::Root, QStringLiteral("UserId"), 42);
    auto w = world.window();
    answerNextBox(QStringLiteral("确定"), nullptr);
    QVERIFY(w->close());
    clearQuitRequest();
    QCOMPARE(qApp->property("isCanQuit").toBool(), true);
    for (const char *name : {"UserName", "UserLoginPW", "UserNikeName"})
        QCOMPARE(PlatformRegistry::value(ZelkRegPaths::Root, QLatin1String(name)).toString(), QString());
    QCOMPARE(PlatformRegistry::value(ZelkRegPaths::Root, QStringLiteral("UserId")).toInt(), 0);
}

void TestMainWindow::watchdogEndsASilentUpdater()
{
    World world(standardIni());
    const QString name = useOwnUpdaterName();
    auto w = world.window();
    ZelkTestProcess updater;
    QVERIFY(updater.startHelper({QStringLiteral("mutex"), ZelkCommonConstants::UpdateMutexName,
                                 QStringLiteral("60"), name}));
    // Another process with a similar name stays.
    ZelkTestProcess bystander;
    QVERIFY(bystander.startHelper({QStringLiteral("sleep"), QStringLiteral("60"), name + QLatin1Char('r')}));
    auto *watchdog = w->findChild<QTimer *>(QStringLiteral("updaterWatchdog"));
    QVERIFY(watchdog);

    QVERIFY(VekMessageCenter::sendMessage(VekMainWindow::UpdaterStarted, QString()));
    QTRY_VERIFY_WITH_TIMEOUT(watchdog->isActive(), ZelkTestHangMs);
    // The window's thread must run for the watchdog to tick.
    QTRY_COMPARE_WITH_TIMEOUT(updater.process().state(), QProcess::NotRunning, ZelkTestHangMs);
    QCOMPARE(updater.process().exitStatus(), QProcess::CrashExit); // ended by a signal
    QTRY_VERIFY_WITH_TIMEOUT(!watchdog->isActive(), ZelkTestHangMs);
    QCOMPARE(bystander.process().state(), QProcess::Running);
}

void TestMainWindow::watchdogKeepsAReportingUpdater()
{
    World world(standardIni());
    const QString name = useOwnUpdaterName();
    auto w = world.window();
    ZelkTestProcess updater;
    QVERIFY(updater.startHelper({QStringLiteral("mutex"), ZelkCommonConstants::UpdateMutexName,
                                 QStringLiteral("60"), name}));
    auto *watchdog = w->findChild<QTimer *>(QStringLiteral("updaterWatchdog"));
    QVERIFY(watchdog);

    // Progress on every third tick over 40 ticks, however late the ticks
    // come on a busy machine.
    int ticks = 0;
    const QMetaObject::Connection reporting = connect(watchdog, &QTimer::timeout, [&ticks] {
        if (++ticks % 3 == 0)
            VekMessageCenter::sendMessage(VekMainWindow::UpdaterProgress, QString());
    });
    QVERIFY(VekMessageCenter::sendMessage(VekMainWindow::UpdaterStarted, QString()));
    QTRY_VERIFY_WITH_TIMEOUT(ticks > 0, ZelkTestHangMs);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 40 || !watchdog->isActive(), ZelkTestHangMs);
    disconnect(reporting);
    QVERIFY(watchdog->isActive());
    QCOMPARE(updater.process().state(), QProcess::Running);

    QVERIFY(VekMessageCenter::sendMessage(VekMainWindow::UpdaterEnded, QString()));
    QTRY_VERIFY_WITH_TIMEOUT(!watchdog->isActive(), ZelkTestHangMs);
    QTest::qWait(400);
    QCOMPARE(updater.process().state(), QProcess::Running);
}

// Silence before an updater ended does not count against the next one.
void TestMainWindow::watchdogCountsEachUpdaterAfresh()
{
    World world(standardIni());
    useOwnUpdaterName();
    auto w = world.window();
    auto *watchdog = w->findChild<QTimer *>(QStringLiteral("updaterWatchdog"));
    QVERIFY(watchdog);
    // Connected after the window's own handler: each tick is seen after
    // the watchdog has judged it.
    bool first = true;
    int ticks = 0;
    bool activeAtFourth = false;
    connect(watchdog, &QTimer::timeout, [&] {
        ++ticks;
        if (first && ticks == 8)
            VekMessageCenter::sendMessage(VekMainWindow::UpdaterEnded, QString());
        if (!first && ticks == 4)
            activeAtFourth = watchdog->isActive();
    });

    // Eight silent ticks, then the updater says it has ended.
    QVERIFY(VekMessageCenter::sendMessage(VekMainWindow::UpdaterStarted, QString()));
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 8 && !watchdog->isActive(), ZelkTestHangMs);

    // The next one is still watched after four silent ticks.
    first = false;
    ticks = 0;
    QVERIFY(VekMessageCenter::sendMessage(VekMainWindow::UpdaterStarted, QString()));
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 4 || (ticks > 0 && !watchdog->isActive()), ZelkTestHangMs);
    QVERIFY(activeAtFourth);
    QVERIFY(VekMessageCenter::sendMessage(VekMainWindow::UpdaterEnded, QString()));
    QTRY_VERIFY_WITH_TIMEOUT(!watchdog->isActive(), ZelkTestHangMs);
}

void TestMainWindow::ticket_data()
{
    QTest::addColumn<QString>("cloud"); // the cloud site setting
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("ticketed");
    const QString site = QStringLiteral("http://cloud.test");
    QTest::newRow("cloud site") << site << "http://cloud.test/doc" << true;
    QTest::newRow("below the cloud site") << site << "http://docs.cloud.test/x?a=1" << true;
    QTest::newRow("letter case") << site << "http://Cloud.TEST/doc" << true;
    QTest::newRow("the scheme's port written out") << site << "http://cloud.test:80/doc" << true;
    QTest::newRow("other scheme") << site << "https://cloud.test/doc" << false;
    QTest::newRow("other port") << site << "http://cloud.test:8080/doc" << false;
    QTest::newRow("other port below the site") << site << "http://docs.cloud.test:8080/doc" << false;
    QTest::newRow("look-alike host") << site << "http://cloud.test.evil.example/doc" << false;
    QTest::newRow("suffix without dot") << site << "http://evilcloud.test/doc" << false;
    QTest::newRow("in the path") << site << "http://evil.example/cloud.test/doc" << false;
    QTest::newRow("in the query") << site << "http://evil.example/?next=http://cloud.test/" << false;
    QTest::newRow("user info") << site << "http://cloud.test@evil.example/" << false;
    // The default site is a port of the loopback host, where anybody may
    // listen on the others.
    const QString local = QStringLiteral("http://127.0.0.1:18080");
    QTest::newRow("site with a port") << local << "http://127.0.0.1:18080/doc" << true;
    QTest::newRow("another port of its host") << local << "http://127.0.0.1:18081/doc" << false;
    QTest::newRow("its host without the port") << local << "http://127.0.0.1/doc" << false;
    QTest::newRow("https site, port written out") << "https://cloud.test" << "https://cloud.test:443/doc" << true;
    QTest::newRow("https site, port of http") << "https://cloud.test" << "https://cloud.test:80/doc" << false;
}

void TestMainWindow::ticket()
{
    QFETCH(QString, cloud);
    QFETCH(QString, url);
    QFETCH(bool, ticketed);
    World world(standardIni());
    setConfigIniValue(ZelkSiteSettings::CloudWebsiteKey, cloud);
    VekLoginIntf *login = VekLoginLibrary::loginIntf();
    QVERIFY(login);
    login->login();
    QCOMPARE(login->loginState(), int(VekLoginIntf::Online));
    auto w = world.window();

    QUrl link(url);
    int kind = 0;
    w->slotOnQueryLinkType(link, kind);
    QCOMPARE(kind, 3);
    QCOMPARE(link.query().contains(QStringLiteral("ticket=ST-")), ticketed);
    if (!ticketed)
        QCOMPARE(link, QUrl(url));
    login->logout();
}

void TestMainWindow::kickOutSwitchesAccount()
{
    World world(standardIni());
    auto w = world.window();
    QString text;
    answerNextBox(QStringLiteral("确定"), &text);
    QEventLoop loop;
    QTimer::singleShot(0, w.get(), &VekMainWindow::slotTCPKickout);
    QTimer::singleShot(10000, &loop, [&loop] { loop.exit(-1); });
    const int code = loop.exec();
    clearQuitRequest();
    QCOMPARE(code, int(ZelkExitCodes::SwitchAccountExitCode));
    QCOMPARE(text, QStringLiteral("您的账号已经在另外的地方登录，您将被迫下线。。。"));
    QVERIFY(messages().contains(QStringLiteral("\"切换登录\" \"\"")));
    const QList<QJsonObject> records = waitPostedRecords(QStringLiteral("被迫下线，切换登陆"));
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().value("clientModular").toString(), QStringLiteral("主程序"));
}

void TestMainWindow::timedCheckFindsTheKickOut()
{
    World world(standardIni());
    QVERIFY(ZelkConfigIni::setValue(VekMainWindow::ServiceCheckIntervalKey, 100));
    world.env.setEnv("ZELK_FILETRANS_KICKED_OUT", "1");
    // The toolbars bind the plug-in in the running program.
    ZelkFileTransLibrary::load();
    QVERIFY(ZelkFileTransLibrary::instance());
    auto w = world.window();

    QString text;
    answerNextBox(QStringLiteral("确定"), &text);
    QEventLoop loop;
    QTimer::singleShot(20000, &loop, [&loop] { loop.exit(-1); });
    const int code = loop.exec();
    clearQuitRequest();
    QCOMPARE(code, int(ZelkExitCodes::SwitchAccountExitCode));
    QCOMPARE(text, QStringLiteral("您的账号已经在另外的地方登录，您将被迫下线。。。"));
    // The check stops with the first kick-out: one box, no further checks.
    QFile log(qEnvironmentVariable("ZELK_FILETRANS_LOG"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const int asked = log.readAll().split('\n').count("isKickedOut");
    QTest::qWait(500);
    log.seek(0);
    QCOMPARE(log.readAll().split('\n').count("isKickedOut"), asked);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

// A check that was under way when the first kick-out came reports it too:
// the user is told once.
void TestMainWindow::kickOutReportedTwiceShowsOneBox()
{
    World world(standardIni());
    auto w = world.window();
    // Counts every modal window that shows, answered or not.
    struct ShowCounter : QObject
    {
        int shown = 0;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // The event type first: WebKit's own objects, built without type
            // information, pass here too and are never looked into.
            if (event->type() != QEvent::Show)
                return false;
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && widget->isWindow() && widget->isModal())
                ++shown;
            return false;
        }
    } counter;
    qApp->installEventFilter(&counter);
    ZelkModalAnswerer boxes;
    emit ZelkTCPLoginThread::instance()->sigCheckedKickOut();
    emit ZelkTCPLoginThread::instance()->sigCheckedKickOut();
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, [&loop] { loop.exit(-1); });
    const int code = loop.exec();
    clearQuitRequest();
    QCOMPARE(code, int(ZelkExitCodes::SwitchAccountExitCode));
    QTest::qWait(300);
    clearQuitRequest();
    qApp->removeEventFilter(&counter);
    QCOMPARE(counter.shown, 1);
    QCOMPARE(boxes.shown().size(), 1);
}

void TestMainWindow::serviceTimersRunTheChecks()
{
    World world(standardIni());
    QVERIFY(ZelkConfigIni::setValue(VekMainWindow::ServiceCheckIntervalKey, 100));
    const QString calls = world.env.path(QStringLiteral("login-calls.log"));
    world.env.setEnv("ZELK_LOGIN_CALL_LOG", QFile::encodeName(calls));
    auto loginStateCalls = [&calls] {
        QFile f(calls);
        return f.open(QIODevice::ReadOnly) ? f.readAll().split('\n').count("loginState") : 0;
    };

    auto kickOutChecks = [] {
        QFile f(qEnvironmentVariable("ZELK_FILETRANS_LOG"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().split('\n').count("isKickedOut") : 0;
    };
    ZelkFileTransLibrary::load();
    QVERIFY(ZelkFileTransLibrary::instance());

    auto w = std::make_unique<VekMainWindow>();
    VekSignalSlotMessageListener listener;
    listener.messageIDList() << VekMainWindow::OnlineServiceSignedOn;
    QVERIFY(VekMessageCenter::registerListener(&listener));
    QSignalSpy signedOn(&listener, &VekSignalSlotMessageListener::sigSendMessage);
    w->initChannelsAndServices();
    w->show();

    // The membership chain (without a sign-on component) ends on the bus,
    // once; the sign-in check comes back after each run.
    QTRY_COMPARE_WITH_TIMEOUT(signedOn.count(), 1, ZelkTestHangMs);
    QTRY_VERIFY_WITH_TIMEOUT(loginStateCalls() >= 3, ZelkTestHangMs);
    const int seen = loginStateCalls();
    QTRY_VERIFY_WITH_TIMEOUT(loginStateCalls() > seen, ZelkTestHangMs);
    QCOMPARE(signedOn.count(), 1);
    // The kick-out check repeats at the same interval while nobody is kicked out.
    QTRY_VERIFY_WITH_TIMEOUT(kickOutChecks() >= 3, ZelkTestHangMs);
    VekMessageCenter::unregisterListener(&listener);
}

void TestMainWindow::startIsRecordedWithSystemAndWorkArea()
{
    World world(standardIni());
    auto w = world.window();
    const QList<QJsonObject> records = waitPostedRecords(QStringLiteral("软件启动成功"));
    QVERIFY(!records.isEmpty());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QString expected = QStringLiteral("操作系统:%1|分辨率:X=%2;Y=%3")
                                 .arg(osProductName())
                                 .arg(area.width())
                                 .arg(area.height());
    QCOMPARE(records.last().value("clientModular").toString(), QStringLiteral("主程序"));
    QVERIFY2(records.last().value("clientRemarks").toString().startsWith(expected),
             qPrintable(records.last().value("clientRemarks").toString()));
}

void TestMainWindow::busMessagesOfTheWindow()
{
    World world(standardIni());
    auto w = std::make_unique<VekMainWindow>();
    w->initChannelsAndServices();
    VekSignalSlotMessageListener listener;
    listener.messageIDList() << VekMainWindow::MainWindowShown << VekMainWindow::ControlPressed
                             << VekMainWindow::ControlReleased;
    QVERIFY(VekMessageCenter::registerListener(&listener));
    QSignalSpy received(&listener, &VekSignalSlotMessageListener::sigSendMessage);
    w->show();
    QTest::keyPress(w.get(), Qt::Key_Control);
    QTest::keyRelease(w.get(), Qt::Key_Control);
    QTest::keyClick(w.get(), Qt::Key_A);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 3, ZelkTestHangMs);
    QCOMPARE(received.at(0).first().toInt(), int(VekMainWindow::MainWindowShown));
    QCOMPARE(received.at(1).first().toInt(), int(VekMainWindow::ControlPressed));
    QCOMPARE(received.at(2).first().toInt(), int(VekMainWindow::ControlReleased));
    VekMessageCenter::unregisterListener(&listener);
}

void TestMainWindow::staysAtTheOrigin()
{
    World world(standardIni());
    auto w = world.window();
    w->move(10, 10);
    QTRY_COMPARE_WITH_TIMEOUT(w->pos(), QPoint(0, 0), ZelkTestHangMs);
    QCOMPARE(w->size(), QGuiApplication::primaryScreen()->availableGeometry().size());
}

void TestMainWindow::grabShowsBothPages()
{
    World world(standardIni());
    auto w = world.window();
    auto *web = static_cast<VekWebViewWrapper *>(w->pageStack()->widget(1));
    QSignalSpy loaded(web->webView(), &QWebView::loadFinished);
    QVERIFY(loaded.count() > 0 || loaded.wait(ZelkTestHangMs));

    const QRect area = w->pageStack()->geometry();
    const QPoint probe = area.bottomLeft() + QPoint(20, -20);
    QImage image = w->grab().toImage();
    const QColor demoColour = w->pageStack()->widget(0)->property("demoColor").value<QColor>();
    QVERIFY(demoColour.isValid());
    QCOMPARE(image.pixelColor(probe).rgb(), demoColour.rgb());

    w->taskWidget()->slotOnChannelClicked(3); // the web channel
    QCOMPARE(w->pageStack()->currentIndex(), 1);
    image = w->grab().toImage();
    QCOMPARE(image.pixelColor(probe).rgb(), QColor(QString::fromLatin1(WebPageColour)).rgb());
    image.save(world.env.path(QStringLiteral("grab.png")));
}

void TestMainWindow::destructionReleasesBothLibraries()
{
    World world(standardIni());
    auto w = world.window();
    ZelkFileTransLibrary::load();
    QVERIFY(ZelkFileTransLibrary::instance());
    QPointer<VekLoginIntf> login = VekLoginLibrary::loginIntf();
    QVERIFY(login);
    w.reset();
    QVERIFY(!ZelkFileTransLibrary::instance());
    QVERIFY(login.isNull());
    QFile log(qEnvironmentVariable("ZELK_FILETRANS_LOG"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("release\ndestroy\n"));
    QVERIFY(!VekMessageCenter::instance());
}

namespace {

// The texts of a menu's entries in order, "-" for a separator, a submenu
// as its title followed by its entries in brackets.
QStringList menuTexts(const QMenu *menu)
{
    QStringList out;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator()) {
            out << QStringLiteral("-");
        } else if (action->menu()) {
            out << action->text() + QStringLiteral("[") + menuTexts(action->menu()).join(QLatin1Char(',')) + QStringLiteral("]");
        } else {
            out << action->text();
        }
    }
    return out;
}

QAction *menuAction(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu()) {
            if (QAction *inner = menuAction(action->menu(), text))
                return inner;
        }
    }
    return nullptr;
}

// Runs the call from inside an event loop and gives the code the loop was
// ended with, or -1 when nothing ended it within the time.
int exitCodeOf(const std::function<void()> &call, int waitMs = 1500)
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, call);
    QTimer::singleShot(waitMs, &loop, [&loop] { loop.exit(-1); });
    return loop.exec();
}

QStringList lines(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                       : QStringList();
}

const QString DemoCompany = QStringLiteral("云岭工程造价咨询有限公司");
const QString OtherDemoCompany = QStringLiteral("云岭造价咨询华东分公司");

} // namespace

void TestMainWindow::floatingBarFollowsTheWindow_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("shown");
    QTest::newRow("default") << QString() << true;
    QTest::newRow("true") << "true" << true;
    QTest::newRow("false") << "false" << false;
    QTest::newRow("only true exactly") << "True" << false;
}

void TestMainWindow::floatingBarFollowsTheWindow()
{
    QFETCH(QString, setting);
    QFETCH(bool, shown);
    World world(standardIni());
    if (!setting.isEmpty())
        setConfigIniValue(VekMainWindow::ShowFloatingBarKey, setting);
    auto w = world.window();
    QPointer<ZelkSuspendedToolbar> bar = w->floatingBar();
    QVERIFY(bar);
    QVERIFY(!bar->parentWidget());
    QCOMPARE(bar->isVisible(), shown);
    QCOMPARE(qApp->property("ZelkSuspendedToolbarWId").toULongLong(), qulonglong(bar->winId()));
    const QSize area = QGuiApplication::primaryScreen()->availableGeometry().size();
    QCOMPARE(bar->pos(), QPoint(area.width() - bar->width(), (area.height() - bar->height()) / 3));
    // The bar's channels are those of channel.ini.
    QCOMPARE(bar->items().keys(), (QList<int>{1, 2, 4, 5}));

    // A page's count reaches the bar's button and turns the ring.
    auto *demo = qobject_cast<VekMsgFrame *>(w->pageStack()->widget(0));
    QVERIFY(demo);
    demo->onMsg(QStringLiteral("demo:tip=4"));
    QCOMPARE(bar->items().value(2)->tipNum(), QStringLiteral("4"));
    QVERIFY(bar->isBusy());

    // To the desktop: the bar shows, the window goes; a double click on the
    // picture brings the window back and hides the bar.
    w->slotChangeChannl(-2);
    QVERIFY(bar->isVisible());
    QVERIFY(!w->isVisible());
    bar->slotStaffImgDoubleclicked();
    QVERIFY(w->isVisible());
    QVERIFY(!bar->isVisible());
    // A channel button from the bar brings the window back too.
    w->slotChangeChannl(-2);
    QSignalSpy asked(bar.data(), &ZelkSuspendedToolbar::sigCurrentChangedId);
    bar->items().value(4)->slotClicked();
    QCOMPARE(asked.count(), 1);
    QVERIFY(w->isVisible());
    QVERIFY(!bar->isVisible());

    // Teardown deletes the bar at once and keeps its place.
    bar->move(123, 45);
    w.reset();
    QVERIFY(bar.isNull());
    QCOMPARE(configIniValue(ZelkSuspendedToolbar::PositionXKey, QString()), QStringLiteral("123"));
    QCOMPARE(configIniValue(ZelkSuspendedToolbar::PositionYKey, QString()), QStringLiteral("45"));
}

void TestMainWindow::mainMenuEntries()
{
    World world(standardIni());
    const QString account = world.env.writeFile(
        QStringLiteral("account.json"),
        R"({"account": "lina", "name": "李娜", "companies": [{"id": "C9", "name": "独家咨询"}]})");
    world.env.setEnv("ZELK_LOGIN_ACCOUNT", QFile::encodeName(account));
    VekLoginIntf *login = VekLoginLibrary::loginIntf();
    QVERIFY(login);
    login->login();

    // Without the main window there is no menu.
    qApp->setProperty("VekMainWindowWId", QVariant());
    QVERIFY(!ZelkMainWindowCommon::instance()->createMainMenu(nullptr));

    auto w = world.window();
    qApp->setProperty("VekMainWindowWId", QVariant::fromValue(qulonglong(w->winId())));
    QPointer<ZelkMainWindowCommon> common = ZelkMainWindowCommon::instance();
    QPointer<QMenu> menu = common->createMainMenu(w.get());
    QVERIFY(menu);
    QCOMPARE(menu->parent(), w.get());
    // One company: no company submenu.
    QCOMPARE(menuTexts(menu), (QStringList{"-", "进入网页版", "-", "系统设置", "文件传输记录", "-", "刷新组织机构", "-",
                                           "切换用户", "-", "退出", "注销", "-", "检查更新", "关于"}));
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            QVERIFY2(!action->icon().pixmap(16, 16).isNull(), qPrintable(action->text()));
    }
    // The menu goes once it has been shown and hidden.
    menu->popup(QPoint(10, 10));
    menu->hide();
    QTRY_VERIFY_WITH_TIMEOUT(menu.isNull(), ZelkTestHangMs);

    // The demo account works for two companies.
    login->logout();
    world.env.setEnv("ZELK_LOGIN_ACCOUNT", QByteArray());
    login->login();
    menu = common->createMainMenu(w.get());
    QVERIFY(menu);
    const QStringList texts = menuTexts(menu);
    QCOMPARE(texts.mid(10, 5), (QStringList{"退出", "注销", "切换公司[" + DemoCompany + "," + OtherDemoCompany + "]", "-", "-"}));
    QCOMPARE(menuAction(menu, DemoCompany)->statusTip(), QStringLiteral("当前所属的公司"));
    QCOMPARE(menuAction(menu, OtherDemoCompany)->statusTip(), QStringLiteral("其他所属的公司"));
    QVERIFY(!menuAction(menu, DemoCompany)->icon().pixmap(16, 16).isNull());
    delete menu;

    // The top toolbar's "主菜单" tile opens the same menu below itself.
    ZelkTopToolBarItemFrame tile(ZelkTopToolBarItemFrame::MainMenuItem, QStringLiteral("主菜单"), QString());
    tile.show();
    QPointer<QMenu> opened;
    QTimer::singleShot(0, [&opened] {
        opened = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (opened)
            opened->close();
    });
    tile.slotSingleClick();
    QVERIFY(opened);
    QCOMPARE(opened->parent(), &tile);

    // "系统设置" shows the settings window the singleton keeps.
    QVERIFY(!common->settingsWindow()->isVisible());
    common->slotSystemConfiguration();
    QVERIFY(common->settingsWindow()->isVisible());
    QCOMPARE(waitPostedRecords(QStringLiteral("系统设置")).size(), 1);
    login->logout();
    // The window's end ends the singleton and its windows (and releases
    // the login library).
    w.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(common.isNull());
}

void TestMainWindow::mainMenuChecksForUpdates()
{
    // No updater in the installation: nothing starts and the user is told.
    World world(standardIni());
    PlatformRegistry::setString(ZelkRegPaths::Root, ZelkCommonConstants::InstallPath, world.env.path("Zelk/Core"));
    auto w = world.window();
    qApp->setProperty("VekMainWindowWId", QVariant::fromValue(qulonglong(w->winId())));
    std::unique_ptr<QMenu> menu(ZelkMainWindowCommon::instance()->createMainMenu(nullptr));
    QVERIFY(menu);
    QString told;
    answerNextBox(QStringLiteral("确定"), &told);
    menuAction(menu.get(), QStringLiteral("检查更新"))->trigger();
    QCOMPARE(told, ZelkUpdaterLauncher::message(ZelkUpdaterLauncher::FilesMissing));
    QVERIFY(messages().contains(QStringLiteral("\"发现新版本,启动更新\" \"\"")));
    QVERIFY(messages().contains(QStringLiteral("\"启动更新\" \"\"")));
    QCOMPARE(waitPostedRecords(QStringLiteral("检查更新")).size(), 1);
    QVERIFY(!QDir(world.env.path("Zelk/Core/Common")).exists());
}

void TestMainWindow::mainMenuActions_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("operation"); // the usage record it posts
    QTest::addColumn<int>("exitCode");      // -1: the program goes on
    QTest::addColumn<QString>("log");       // which stand-in log shows the effect
    QTest::addColumn<QString>("line");      // a line it must hold
    QTest::newRow("web version") << "进入网页版" << "进入网页版" << -1 << "shell" << "/login/jumpToHomeWithId?accessToken=";
    QTest::newRow("history") << "文件传输记录" << "查看文件传输记录" << -1 << "filetrans" << "showTransHistory";
    QTest::newRow("organisation") << "刷新组织机构" << "刷新组织机构" << -1 << "filetrans" << "reloadOrganization";
    QTest::newRow("about") << "关于" << "关于" << -1 << QString() << QString();
    QTest::newRow("switch user") << "切换用户" << "切换登陆" << int(ZelkExitCodes::SwitchAccountExitCode) << QString()
                                 << QString();
    QTest::newRow("log out") << "注销" << "注销" << 0 << "login" << "clearLogin";
}

void TestMainWindow::mainMenuActions()
{
    QFETCH(QString, action);
    QFETCH(QString, operation);
    QFETCH(int, exitCode);
    QFETCH(QString, log);
    QFETCH(QString, line);
    World world(standardIni());
    const QString shell = world.env.path(QStringLiteral("shell.log"));
    const QString loginLog = world.env.path(QStringLiteral("login.log"));
    world.env.setEnv("ZELK_SHELL_CAPTURE", QFile::encodeName(shell));
    world.env.setEnv("ZELK_LOGIN_CALL_LOG", QFile::encodeName(loginLog));
    VekLoginIntf *login = VekLoginLibrary::loginIntf();
    QVERIFY(login);
    login->login();
    auto w = world.window();
    qApp->setProperty("VekMainWindowWId", QVariant::fromValue(qulonglong(w->winId())));
    // A saved sign-in, which log-out forgets.
    const QString saved = appDataDir() + ZelkCommonConstants::LoginOptionFileName;
    QVERIFY(QFile(saved).open(QIODevice::WriteOnly));
    qApp->setProperty("ExitCmd", QVariant());

    // The plug-in is bound, as the toolbars bind it at start.
    ZelkFileTransLibrary::load();
    std::unique_ptr<QMenu> menu(ZelkMainWindowCommon::instance()->createMainMenu(nullptr));
    QVERIFY(menu);
    QAction *entry = menuAction(menu.get(), action);
    QVERIFY(entry);
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [entry, &loop] {
        entry->trigger();
        // Nothing ended the loop: the program goes on.
        QTimer::singleShot(0, &loop, [&loop] { loop.exit(-1); });
    });
    const int code = loop.exec();
    clearQuitRequest();
    QCOMPARE(code, exitCode);
    // Posted (a record refused for its sign-in is posted again later).
    QVERIFY(!waitPostedRecords(operation).isEmpty());
    const QString logPath = log == QLatin1String("shell")       ? shell
                            : log == QLatin1String("filetrans") ? qEnvironmentVariable("ZELK_FILETRANS_LOG")
                                                                : loginLog;
    if (!line.isEmpty()) {
        QFile f(logPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY2(text.contains(line), qPrintable(text));
    }
    if (action == QStringLiteral("关于")) {
        QVERIFY(ZelkMainWindowCommon::instance()->aboutBox()->isVisible());
        ZelkMainWindowCommon::instance()->aboutBox()->hide();
    }
    if (action == QStringLiteral("注销")) {
        QVERIFY(!QFileInfo::exists(saved));
        QCOMPARE(qApp->property("ExitCmd").toString(), QStringLiteral("-ExitVek"));
    } else {
        QVERIFY(QFileInfo::exists(saved));
        QFile::remove(saved);
    }
    login->logout();
}

void TestMainWindow::floatingBarRecordsItsUse()
{
    World world(standardIni());
    auto w = world.window();
    qApp->setProperty("VekMainWindowWId", QVariant::fromValue(qulonglong(w->winId())));
    ZelkSuspendedToolbar *bar = w->floatingBar();
    QVERIFY(bar);
    bar->slotStaffImgDoubleclicked();
    bar->slotStaffImgclicked();
    bar->slotStaffImgDragEnter();
    bar->slotStaffImgDropEvent({QUrl::fromLocalFile(world.env.path(QStringLiteral("a.txt")))});
    // The right-click menu is the shared main menu.
    QTimer::singleShot(0, [] {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    });
    bar->slotShowSystemMenu();
    for (const char *operation : {"双击图像", "点击进入文件传输", "文件拖拽进入", "文件拖拽放下", "右键菜单"}) {
        const QList<QJsonObject> records = waitPostedRecords(QString::fromUtf8(operation));
        QVERIFY(!records.isEmpty());
        QCOMPARE(records.first().value(QStringLiteral("clientModular")).toString(), QStringLiteral("悬浮工具条"));
    }
}

void TestMainWindow::companySwitch_data()
{
    QTest::addColumn<QString>("company");
    QTest::addColumn<bool>("pageRefuses");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("switched");
    QTest::newRow("the current company") << DemoCompany << false << "亲，当前您已经在这个公司里！" << false;
    QTest::newRow("a page refuses") << OtherDemoCompany << true << QString() << false;
    QTest::newRow("switched") << OtherDemoCompany << false << QString() << true;
}

void TestMainWindow::companySwitch()
{
    QFETCH(QString, company);
    QFETCH(bool, pageRefuses);
    QFETCH(QString, notice);
    QFETCH(bool, switched);
    World world(standardIni());
    const QString calls = world.env.path(QStringLiteral("calls.log"));
    world.env.setEnv("ZELK_LOGIN_CALL_LOG", QFile::encodeName(calls));
    world.env.setEnv("ZELK_DEMO_PAGE_CANQUIT", pageRefuses ? "false" : "true");
    VekLoginIntf *login = VekLoginLibrary::loginIntf();
    QVERIFY(login);
    login->login();
    auto w = world.window();
    qApp->setProperty("VekMainWindowWId", QVariant::fromValue(qulonglong(w->winId())));
    QPointer<QMenu> menu = ZelkMainWindowCommon::instance()->createMainMenu(w.get());
    QVERIFY(menu);
    QAction *action = menuAction(menu, company);
    QVERIFY(action);

    QString told;
    // The page's question is answered "取消", a notice "确定"; a switch
    // shows no box.
    if (pageRefuses || !notice.isEmpty())
        answerNextBox(pageRefuses ? QStringLiteral("取消") : QStringLiteral("确定"), &told);
    const int code = exitCodeOf([action] { action->trigger(); });
    QCOMPARE(code, switched ? 774 : -1);
    QCOMPARE(told, notice);
    QCOMPARE(lines(calls).contains(QStringLiteral("switchCompany")), switched);
    // Every attempt is in the log: a record refused for its sign-in is
    // posted again later.
    if (switched)
        QVERIFY(!waitPostedRecords(QStringLiteral("切换登陆")).isEmpty());
    delete menu;
    login->logout();
}

ZELK_TEST_GUI_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
