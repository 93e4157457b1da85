/*
 * Exercises VekSysTaskWidget, the row of channel buttons, against a throwaway installation built
 * on disk. Each test writes a channel.ini through World, which loads it into the shared
 * VekChannelManager; the bar takes its buttons from that list, so the World has to be constructed
 * before the bar. The tests then call the bar's slots or send it mouse events, and look at its
 * signals, its buttons, or traces outside the widget, such as a marker file written by a started
 * program or an address caught by a recorder. World empties the shared list again when it goes.
 */
#include "App/MainWindow/TvToolButtonWidget.h"
#include "App/Channels/VekChannelManager.h"
#include "App/MainWindow/VekSysTaskWidget.h"
#include "Controls/TvNewLabel.h"
#include "Controls/TvToolLabel.h"
#include "Platform/PlatformCodec.h"
#include "ZelkMessageCapture.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestProcess.h"
#include "ZelkUrlRecorder.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// One installation: channel.ini in Core/Bin, channel folders in Channels,
// the source tree's skins.
struct World
{
    // Members are destroyed after the body of ~World() has run, so this environment still exists
    // while the channel list is emptied.
    ZelkTestEnvironment env;
    QString bin;

    // The order matters: the folders, channel.ini and the Skin link are in place and ZELK_APP_DIR
    // is set before loadChannels() reads the list from bin.
    explicit World(const QString &ini)
    {
        bin = env.path(QStringLiteral("Zelk/Core/Bin"));
        QDir().mkpath(bin);
        QDir().mkpath(env.path(QStringLiteral("Zelk/Channels")));
        // The list is written in GBK, not UTF-8; the channel names in these tests are Chinese, so
        // the two would give different bytes on disk.
        env.writeFile(QStringLiteral("Zelk/Core/Bin/channel.ini"), PlatformCodec::toGbk(ini));
        QFile::link(ZelkTestEnvironment::sourceDir() + QStringLiteral("/resources/Bin/Skin"),
                    bin + QStringLiteral("/Skin"));
        env.setEnv("ZELK_APP_DIR", QFile::encodeName(bin));
        VekChannelManager::instance()->loadChannels(bin);
    }
    // The channel manager outlives this object, so without the clearing the channels of a finished
    // test would stay in it.
    ~World() { VekChannelManager::instance()->channels()->clear(); }

    // A channel program: a script that writes its marker file.
    QString program(const QString &name, const QString &marker)
    {
        // The name is used twice: "Tool" becomes Zelk/Channels/Tool/Tool, a folder named after the
        // program with the file of the same name in it. The file has no .exe ending, although the
        // channel lists Tool.exe.
        const QString path = env.writeFile(QStringLiteral("Zelk/Channels/%1/%1").arg(name),
                                           "#!/bin/sh\necho started > '" + QFile::encodeName(marker) + "'\n");
        // The script can be started only with an execute bit; the other permissions are kept as
        // they are.
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
        return path;
    }
};

// Builds one section of channel.ini. The section number and the channel's id are separate values:
// group(2, 5, ...) gives section [2] with id=5. The extra line carries what the type needs, such
// as fileName for types 0, 1 and 2 or URL for 3 and 4. The arguments are filled in one after
// another, so a name must not contain a percent sign followed by a digit.
QString group(int n, int id, const QString &name, int type, const QString &extra = QString())
{
    return QStringLiteral("[%1]\nid=%2\nname=%3\ntype=%4\niconName=renwu.png\n%5\n")
        .arg(n)
        .arg(id)
        .arg(name)
        .arg(type)
        .arg(extra);
}

// Delivers the event straight to the target's handler, which has run by the time this returns. The
// local position is worked out from the global one at each call, so it stays right after the
// window has moved under the pointer.
void sendMouse(QWidget *target, QEvent::Type type, const QPoint &global, Qt::MouseButtons buttons)
{
    // A move is not caused by a button, so Qt expects NoButton here; the buttons held down
    // meanwhile travel in the separate buttons argument.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, target->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

// Qt Test runs each private slot as a test; one ending in _data fills the rows for the slot of the
// same name. The class keeps no state of its own: World and bar are locals, and the World is
// declared first, so the bar is gone before the list is emptied.
class TestTaskBar : public QObject
{
    Q_OBJECT

private slots:
    void badge_data();
    void badge();
    void duplicateIdsUpdateTheFirst();
    void badgeClickAsksForTheNewTools();
    void pageChannelsCountOnlyPages();
    void programChannelsStartDetachedInsideTheTree_data();
    void programChannelsStartDetachedInsideTheTree();
    void softwareManagerWindowIsAskedFirst();
    void webLinkChannelsOpenOnlyWebAddresses_data();
    void webLinkChannelsOpenOnlyWebAddresses();
    void iconNamesStayInTheSkinFolders();
    void dragStaysOnTheScreen_data();
    void dragStaysOnTheScreen();
    void noChannels();
};

// Zero is the number that hides the badge. A negative one is shown with its sign, so -3 gives the
// text "-3".
void TestTaskBar::badge_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero hides") << 0 << QString();
    QTest::newRow("negative shows") << -3 << QStringLiteral("-3");
    QTest::newRow("two digits") << 12 << QStringLiteral("12");
}

// Sends 7 before the row's number, so the zero row proves that a badge already showing is cleared,
// and not merely that it starts out empty. The checks then go from the text to the style sheet,
// the drawn pixels and the position.
void TestTaskBar::badge()
{
    QFETCH(int, number);
    QFETCH(QString, text);
    World world(group(1, 2, QStringLiteral("任务"), 0, QStringLiteral("fileName=DemoPage.dll")));
    ZelkMessageCapture log;
    VekSysTaskWidget bar(QStringLiteral("4.0"));
    // A button named before its picture opens no file without a name.
    QCOMPARE(log.texts(QStringLiteral("No file name")), QStringList());
    QCOMPARE(bar.buttons().size(), 1);
    TvToolButtonWidget *button = bar.buttons().first();
    bar.slotChangeChannelTipNum(2, 7);
    bar.slotChangeChannelTipNum(2, number);
    QCOMPARE(button->badge()->text(), text);
    // The sheet containing "100%" belongs to a visible number; an empty badge must have a sheet
    // without it.
    QCOMPARE(button->badge()->styleSheet().contains(QLatin1String("100%")), !text.isEmpty());
    // The sheet's colour is read as written: a red disc, or nothing.
    const QImage drawn = button->badge()->grab().toImage();
    // Grabbing has painted the badge, so a style sheet that Qt cannot parse would have left its
    // warning in the log by now.
    QCOMPARE(log.texts(QStringLiteral("parse")), QStringList());
    // A point near the left edge at half height lies within a disc, whereas one in a corner would
    // lie outside it.
    const QRgb inside = drawn.pixel(3, drawn.height() / 2);
    if (text.isEmpty())
        return;
    QVERIFY2(qRed(inside) > 200 && qGreen(inside) < 80 && qBlue(inside) < 80, qPrintable(QColor(inside).name()));
    // Centred on the top-right corner of the icon as drawn (48 x 48 small).
    button->grab();
    const QRect icon = button->iconLabel()->geometry();
    // The small picture is centred in the label and the badge starts 10 pixels left of the
    // picture's right edge. For a label 64 wide at x = 0 that is 8 + 48 - 10 = 46.
    QCOMPARE(button->badge()->x(), icon.x() + (icon.width() - 48) / 2 + 48 - 10);
    QCOMPARE(button->badge()->y(), icon.y() + (icon.height() - 48) / 2 - 10 + 2);
    button->showLarge();
    button->grab();
    // The large picture is 64 wide and is expected at the label's left edge, so the centring term
    // falls away: with the label at x = 0 the badge moves to 54.
    QCOMPARE(button->badge()->x(), icon.x() + 64 - 10);
}

// Two sections share id 5. The number goes to the button that comes first in the list and the
// second keeps its empty badge; id 99, which no channel has, does not reach the second one either.
void TestTaskBar::duplicateIdsUpdateTheFirst()
{
    World world(group(1, 5, QStringLiteral("甲"), 0, QStringLiteral("fileName=DemoPage.dll"))
                + group(2, 5, QStringLiteral("乙"), 0, QStringLiteral("fileName=DemoPage.dll")));
    VekSysTaskWidget bar(QStringLiteral("4.0"));
    bar.slotChangeChannelTipNum(5, 4);
    QCOMPARE(bar.buttons().at(0)->badge()->text(), QStringLiteral("4"));
    QCOMPARE(bar.buttons().at(1)->badge()->text(), QString());
    bar.slotChangeChannelTipNum(99, 4);
    QCOMPARE(bar.buttons().at(1)->badge()->text(), QString());
}

// One click on the badge gives two signals with different numbers: signalChangeToPageNew carries
// the channel's id, 3, and signalChangeToPage the position of its page, 1, as it is the second
// page.
void TestTaskBar::badgeClickAsksForTheNewTools()
{
    World world(group(1, 2, QStringLiteral("任务"), 0, QStringLiteral("fileName=DemoPage.dll"))
                + group(2, 3, QStringLiteral("工具"), 0, QStringLiteral("fileName=DemoPage.dll")));
    VekSysTaskWidget bar(QStringLiteral("4.0"));
    TvToolButtonWidget *tools = bar.buttons().at(1);
    bar.slotChangeChannelTipNum(3, 1);
    QCOMPARE(tools->badge()->toolTip(), QStringLiteral("点击显示新工具"));
    // The spies are attached after the bar is built, so a signal from its construction is not
    // counted.
    QSignalSpy newPage(&bar, &VekSysTaskWidget::signalChangeToPageNew);
    QSignalSpy page(&bar, &VekSysTaskWidget::signalChangeToPage);
    QTest::mouseClick(tools->badge(), Qt::LeftButton);
    QCOMPARE(newPage.count(), 1);
    QCOMPARE(newPage.first().first().toInt(), 3);
    QCOMPARE(page.count(), 1);
    QCOMPARE(page.first().first().toInt(), 1);
    // A right click on the badge is no click.
    QTest::mouseClick(tools->badge(), Qt::RightButton);
    QCOMPARE(newPage.count(), 1);
}

// The number in signalChangeToPage counts pages, not buttons. Types 0 and 4 have a page, while the
// program (type 1) and the link (type 3) are passed over. The buttons at 0, 2 and 4 are therefore
// pages 0, 1 and 2, and a click on button 4 must report page 2.
void TestTaskBar::pageChannelsCountOnlyPages()
{
    World world(group(1, 1, QStringLiteral("甲"), 0, QStringLiteral("fileName=DemoPage.dll"))
                + group(2, 2, QStringLiteral("程序"), 1, QStringLiteral("fileName=Tool.exe"))
                + group(3, 3, QStringLiteral("网页"), 4, QStringLiteral("URL=http://127.0.0.1:1/"))
                + group(4, 4, QStringLiteral("链接"), 3, QStringLiteral("URL=http://127.0.0.1:1/"))
                + group(5, 5, QStringLiteral("乙"), 0, QStringLiteral("fileName=DemoPage.dll")));
    world.env.setEnv("ZELK_SHELL_CAPTURE", QFile::encodeName(world.env.path(QStringLiteral("shell.log"))));
    VekSysTaskWidget bar(QStringLiteral("4.0"));
    // The first page is selected as soon as the bar is built, without a click.
    QVERIFY(bar.buttons().first()->isSelected());
    QSignalSpy page(&bar, &VekSysTaskWidget::signalChangeToPage);
    QSignalSpy clicked(&bar, &VekSysTaskWidget::sigChannelClicked);
    bar.slotOnChannelClicked(4);
    QCOMPARE(page.count(), 1);
    QCOMPARE(page.first().first().toInt(), 2);
    QVERIFY(bar.buttons().at(4)->isSelected());
    QVERIFY(!bar.buttons().at(0)->isSelected());
    // A link channel switches no page and keeps the selection.
    bar.slotOnChannelClicked(3);
    QCOMPARE(page.count(), 1);
    QVERIFY(bar.buttons().at(4)->isSelected());
    // Out of range: nothing at all.
    bar.slotOnChannelClicked(5);
    // The two clicks are those on 4 and 3: a link reports its click although it switches no page.
    // Index 5 is one past the last of five buttons and reports nothing.
    QCOMPARE(clicked.count(), 2);
}

void TestTaskBar::programChannelsStartDetachedInsideTheTree_data()
{
    QTest::addColumn<bool>("inside");
    QTest::newRow("in Channels") << true;
    QTest::newRow("outside Channels") << false;
}

// A program channel starts its program when the file really lies under Channels, and not when a
// link there leads out of the tree. The click is reported in both rows, so sigChannelClicked says
// nothing about a start; only the marker file does.
void TestTaskBar::programChannelsStartDetachedInsideTheTree()
{
    QFETCH(bool, inside);
    World world(group(1, 7, QStringLiteral("程序"), 1, QStringLiteral("fileName=Tool.exe")));
    const QString marker = world.env.path(QStringLiteral("started"));
    if (inside) {
        world.program(QStringLiteral("Tool"), marker);
    } else {
        // The same program outside the tree, reached through a link in it.
        const QString outside = world.env.writeFile(
            QStringLiteral("elsewhere/Tool"), "#!/bin/sh\necho started > '" + QFile::encodeName(marker) + "'\n");
        QFile::setPermissions(outside, QFile::permissions(outside) | QFile::ExeOwner);
        // The link takes the very place where program() would have put the file, so the path as
        // written does not tell the two rows apart.
        QDir().mkpath(world.env.path(QStringLiteral("Zelk/Channels/Tool")));
        QVERIFY(QFile::link(outside, world.env.path(QStringLiteral("Zelk/Channels/Tool/Tool"))));
    }
    VekSysTaskWidget bar(QStringLiteral("4.0"));
    QSignalSpy clicked(&bar, &VekSysTaskWidget::sigChannelClicked);
    bar.slotOnChannelClicked(0);
    QCOMPARE(clicked.count(), 1);
    if (inside) {
        // The program runs detached, on its own time, so its marker is waited for and not expected
        // right after the click.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), ZelkTestHangMs);
    } else {
        // An absence gives nothing to wait for, so a started script gets 300 ms in which to write
        // its marker.
        QTest::qWait(300);
        QVERIFY(!QFileInfo::exists(marker));
    }
}

// A channel of type 2 starts its program only while no window named TVSOFTMGR_MAIN_FRAME is there;
// once there is one, the click sends it a message instead.
void TestTaskBar::softwareManagerWindowIsAskedFirst()
{
    World world(group(1, 8, QStringLiteral("软件管家"), 2, QStringLiteral("fileName=TvSoftMgr.exe")));
    const QString marker = world.env.path(QStringLiteral("started"));
    world.program(QStringLiteral("TvSoftMgr"), marker);
    VekSysTaskWidget bar(QStringLiteral("4.0"));

    // Without its window the program starts.
    bar.slotOnChannelClicked(0);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), ZelkTestHangMs);
    // Removed so that a marker found at the end would point to the second click.
    QVERIFY(QFile::remove(marker));

    // With its window open, the window is asked to show itself instead.
    const QString log = world.env.path(QStringLiteral("softmgr.log"));
    // The listening tool plays the part of the open window and writes each message it receives to
    // the log.
    ZelkTestProcess frame;
    QVERIFY(frame.start(qEnvironmentVariable("ZELK_MSG_TOOL"),
                        {QStringLiteral("listen"), QStringLiteral("TVSOFTMGR_MAIN_FRAME"), QStringLiteral("--log"), log},
                        QStringLiteral("ready")));
    bar.slotOnChannelClicked(0);
    // The log can exist before its text is in, so its size is waited for as well.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(log) && QFile(log).size() > 0, ZelkTestHangMs);
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The whole log is compared, so a second message would fail here too.
    QCOMPARE(file.readAll().trimmed(), QByteArray("message 9025 0 0"));
    QTest::qWait(300);
    QVERIFY(!QFileInfo::exists(marker));
}

// The scheme alone does not decide: an http address without a host is refused too. A scheme
// written in capitals is accepted and arrives at the opener in lower case.
void TestTaskBar::webLinkChannelsOpenOnlyWebAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("opened"); // empty: refused
    QTest::newRow("http") << "http://127.0.0.1:9/help" << "http://127.0.0.1:9/help";
    QTest::newRow("https with a query") << "https://docs.example.invalid/a?b=1" << "https://docs.example.invalid/a?b=1";
    QTest::newRow("scheme in capitals") << "HTTP://127.0.0.1:9/x" << "http://127.0.0.1:9/x";
    QTest::newRow("file") << "file:///etc/passwd" << QString();
    QTest::newRow("smb") << "smb://203.0.113.9/share/run.desktop" << QString();
    QTest::newRow("javascript") << "javascript:alert(1)" << QString();
    QTest::newRow("bare path") << "/usr/bin/xterm" << QString();
    QTest::newRow("http without a host") << "http:///etc/passwd" << QString();
    QTest::newRow("empty") << QString() << QString();
}

// A link channel's address comes from an unsigned list: only web pages go
// to the desktop's opener, whatever else the list names is logged.
void TestTaskBar::webLinkChannelsOpenOnlyWebAddresses()
{
    QFETCH(QString, address);
    QFETCH(QString, opened);
    World world(group(1, 9, QStringLiteral("链接"), 3, QStringLiteral("URL=") + address));
    // The recorder takes the refused schemes as well, and the empty one that a bare path has, so
    // an address opened by mistake would turn up in opened().
    ZelkUrlRecorder desktop({"http", "https", "file", "smb", "javascript", ""});
    VekSysTaskWidget bar(QStringLiteral("4.0"));
    QSignalSpy clicked(&bar, &VekSysTaskWidget::sigChannelClicked);
    // ignoreMessage() also demands the message: Qt Test fails the row if the warning does not
    // come. It has to be set before the click.
    if (opened.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^channel 链接 refused: ")));
    bar.slotOnChannelClicked(0);
    QCOMPARE(clicked.count(), 1);
    if (opened.isEmpty())
        QCOMPARE(desktop.opened(), QList<QUrl>());
    else
        QCOMPARE(desktop.opened(), QList<QUrl>{QUrl(opened)});
}

// Icon names come with the list: one that climbs out of the skin folder
// does not make the button load a file elsewhere.
void TestTaskBar::iconNamesStayInTheSkinFolders()
{
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    // An absolute path. Its leading slash is dropped below so that it can follow the steps up;
    // steps beyond the root stay at the root, so too many do no harm.
    const QString outside = elsewhere.filePath(QStringLiteral("secret.png"));
    {
        // Opening for writing creates the file. It stays empty, since the test looks at the path
        // the button took and not at a picture.
        QFile file(outside);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Enough steps up to reach the file system's root from any skin folder.
    const QString climb = QStringLiteral("../").repeated(40) + outside.mid(1);
    // Announced before the World is built, so the warning counts whether it comes from loading the
    // list or from building the button.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("names no plain icon file")));
    // The section is spelled out because group() writes a fixed iconName.
    World world(QStringLiteral("[1]\nid=2\nname=任务\ntype=0\nfileName=DemoPage.dll\niconName=%1\n").arg(climb));
    VekSysTaskWidget bar(QStringLiteral("4.0"));
    QCOMPARE(bar.buttons().size(), 1);
    QVERIFY2(!bar.buttons().first()->iconLabel()->imagePath().contains(QLatin1String("secret")),
             qPrintable(bar.buttons().first()->iconLabel()->imagePath()));
}

// The rows are worked out from the screen's free area, so they sit right at the limits on any
// screen. Taking off 100 turns a wanted position into a distance from the start. With a bottom at
// 1000, the rows give dy = 879 and 880: a top at 979 is allowed and one at 980 is not. To the
// left, 149 of the 300 pixels may leave the area, but not 150.
void TestTaskBar::dragStaysOnTheScreen_data()
{
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<bool>("moves");
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The window starts at (100, 100) and is 300 wide.
    QTest::newRow("plain move") << 40 << 30 << true;
    QTest::newRow("top 21 above the bottom") << 0 << area.bottom() - 21 - 100 << true;
    QTest::newRow("top 20 above the bottom") << 0 << area.bottom() - 20 - 100 << false;
    QTest::newRow("left half out") << area.left() - 149 - 100 << 0 << true;
    QTest::newRow("left more than half out") << area.left() - 150 - 100 << 0 << false;
}

// A move beyond a limit is dropped as a whole: the window stays where it was and is not pushed up
// to the limit.
void TestTaskBar::dragStaysOnTheScreen()
{
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(bool, moves);
    World world(group(1, 2, QStringLiteral("任务"), 0, QStringLiteral("fileName=DemoPage.dll")));
    QWidget window;
    window.setGeometry(100, 100, 300, 200);
    // Dragging the bar moves the window it sits in. The window owns the bar and deletes it.
    auto *bar = new VekSysTaskWidget(QStringLiteral("4.0"), &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Placed again after showing, because a window manager may have put the window elsewhere; the
    // rows count on a start at (100, 100).
    window.move(100, 100);
    const QPoint start = window.pos();
    const QPoint press = bar->mapToGlobal(QPoint(5, 5));
    sendMouse(bar, QEvent::MouseButtonPress, press, Qt::LeftButton);
    sendMouse(bar, QEvent::MouseMove, press + QPoint(dx, dy), Qt::LeftButton);
    QCOMPARE(window.pos(), moves ? start + QPoint(dx, dy) : start);
    // After the release a move drags nothing.
    sendMouse(bar, QEvent::MouseButtonRelease, press + QPoint(dx, dy), Qt::NoButton);
    const QPoint after = window.pos();
    sendMouse(bar, QEvent::MouseMove, press + QPoint(dx + 10, dy + 10), Qt::LeftButton);
    QCOMPARE(window.pos(), after);
}

// With an empty list even index 0 is out of range, so both calls must return without reporting a
// click.
void TestTaskBar::noChannels()
{
    World world{QString()};
    VekSysTaskWidget bar(QStringLiteral("4.0"));
    QVERIFY(bar.buttons().isEmpty());
    QSignalSpy clicked(&bar, &VekSysTaskWidget::sigChannelClicked);
    bar.slotOnChannelClicked(0);
    bar.selectPageButton(0);
    QCOMPARE(clicked.count(), 0);
}

ZELK_TEST_GUI_MAIN(TestTaskBar)
#include "tst_taskbar.moc"
