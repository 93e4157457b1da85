/*
 * Drives the floating toolbar through its slots and through hand-made mouse, drag, enter, leave
 * and timer events, then compares its geometry, its badges, the saved position and what the
 * file-transfer plug-in was asked to do. A case first builds a World, which lays out the
 * installation files, sets the environment and loads the channels, and then a toolbar that picks
 * all this up; the reverse order would give the bar stale channels and settings. Results come back
 * by three ways: the bar's accessors, the raw config.ini and the plug-in's log. Expected places
 * are worked out from the primary screen's available area, so they hold for different screen
 * sizes.
 */
#include "App/Channels/VekChannelManager.h"
#include "App/FloatingBar/ZelkSuspendedItem.h"
#include "App/FloatingBar/ZelkSuspendedToolbar.h"
#include "Common/system/ZelkConfigIni.h"
#include "Common/system/ZelkSettingsValues.h"
#include "CommonFunc/ZelkRotateWidget.h"
#include "Controls/TvNewLabel.h"
#include "Controls/ZelkClickLabel.h"
#include "Platform/PlatformCodec.h"
#include "ZelkMessageCapture.h"
#include "ZelkTestEnvironment.h"

#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include <memory>

namespace {

// Looked for as a part of the tooltip's text, which carries a title as well.
const QString NotReadyText = QStringLiteral("正在初始化文件传输引擎，请稍等。。。");

// A function rather than a constant, because the screen can be asked only once the application
// object exists.
QRect availableArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

int areaRight()
{
    const QRect area = availableArea();
    // The first column past the area, as QRect::right() would be one less: an area from 0 with
    // width 800 gives 800, not 799. A bar of width w is flush with the edge at x = areaRight() -
    // w.
    return area.x() + area.width();
}

// Sections are numbered by place in the list, not by id: {7, 4} gives [c0] with id=7 and [c1] with
// id=4. An id missing from the table gets a general name.
QString channelIni(const QList<int> &ids)
{
    static const QMap<int, QString> names = {
        {1, QStringLiteral("项目看板")}, {2, QStringLiteral("任务")}, {3, QStringLiteral("工具")},
        {4, QStringLiteral("云文档")},   {5, QStringLiteral("服务")}, {7, QStringLiteral("其他")}};
    QString ini;
    for (int i = 0; i < ids.size(); ++i)
        ini += QStringLiteral("[c%1]\nid=%2\nname=%3\ntype=0\nfileName=DemoPage.dll\n")
                   .arg(i)
                   .arg(ids.at(i))
                   .arg(names.value(ids.at(i), QStringLiteral("频道")));
    return ini;
}

// A drag or drop as the system delivers it to the picture's drop ring.
bool dragOnto(QWidget *target, QMimeData *data)
{
    // The event keeps just a pointer to the data, which stays the caller's. sendEvent returns
    // after the handlers have run, so the answer can be read at once.
    QDragEnterEvent enter(QPoint(30, 30), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    return enter.isAccepted();
}
void dropOnto(QWidget *target, QMimeData *data)
{
    QDropEvent drop(QPointF(30, 30), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

// The caller owns the result. The paths need not exist, since only URLs are made from them.
QMimeData *files(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    data->setUrls(urls);
    return data;
}

} // namespace

// One installation: channel.ini and the skin in Core/Bin, config.ini in the
// working folder, and the test file-transfer plug-in when asked for.
struct World
{
    // Tests also use it to switch the plug-in's readiness variable while a bar is alive.
    ZelkTestEnvironment env;
    QString bin;
    QString log;

    // Build it before the toolbar and keep it in scope for as long as the bar lives. Declared
    // first, it is also destroyed last.
    explicit World(const QList<int> &ids, bool withFileTransfer = true)
    {
        bin = env.path(QStringLiteral("Zelk/Core/Bin"));
        QDir().mkpath(bin);
        // The channel names are Chinese and the file is written in GBK, not in Qt's usual UTF-8.
        env.writeFile(QStringLiteral("Zelk/Core/Bin/channel.ini"), PlatformCodec::toGbk(channelIni(ids)));
        QFile::link(ZelkTestEnvironment::sourceDir() + QStringLiteral("/resources/Bin/Skin"),
                    bin + QStringLiteral("/Skin"));
        // The plug-in is looked for beside the running program.
        const QString plugin = QCoreApplication::applicationDirPath() + QStringLiteral("/libZelkFileTrans.so");
        if (withFileTransfer) {
            // A copy left by an earlier World is reused.
            if (!QFileInfo::exists(plugin))
                QFile::copy(qEnvironmentVariable("ZELK_TEST_FILETRANS"), plugin);
        } else {
            // A copy left from an earlier run would be found and spoil the case without the
            // library.
            QFile::remove(plugin);
        }
        log = env.path(QStringLiteral("filetrans.log"));
        env.setEnv("ZELK_APP_DIR", QFile::encodeName(bin));
        env.setEnv("ZELK_FILETRANS_LOG", QFile::encodeName(log));
        // Starts as not loaded, so a test that needs a ready bar has to set this to 1 and let a
        // poll tick see it.
        env.setEnv("ZELK_FILETRANS_ORG_LOADED", "0");
        ZelkConfigIni::setBaseDir(env.workDir());
        // The channel manager is one shared instance, so the channels of this World have to be
        // loaded before a bar is built from them.
        VekChannelManager::instance()->loadChannels(bin);
    }

    // The plug-in's log without the lines that polling and binding produce, since their number
    // depends on the ticks. What is left are the requests a user's action caused, in order. The
    // log is read afresh at each call, and a missing log gives an empty list.
    QStringList calls() const
    {
        QFile f(log);
        QStringList out;
        if (f.open(QIODevice::ReadOnly)) {
            for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                if (!line.startsWith(QLatin1String("isOrganizationLoaded")) && line != QLatin1String("create")
                    && line != QLatin1String("getFileTransferIntf"))
                    out << line;
            }
        }
        return out;
    }
    // The raw bytes, so that a comparison notices a write that changes anything in the file. Empty
    // when the file does not exist, which the tests take as nothing saved.
    QByteArray config() const
    {
        QFile f(env.workDir() + QLatin1Char('/') + ZelkConfigIni::fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Qt Test runs the slots in the order they are declared here, and a slot ending in _data fills the
// table for the slot of the same name. New cases therefore belong below the first one.
class TestFloatingBar : public QObject
{
    Q_OBJECT

private slots:
    // First: the plug-in is bound for the rest of the run once found.
    void withoutTheLibraryNothingHappens();
    void placement_data();
    void placement();
    void arrowExpandsAndCollapses();
    void badgesAndRing_data();
    void badgesAndRing();
    void itemsAndPictureAskTheMainWindow();
    void yClampedXFree_data();
    void yClampedXFree();
    void initialPosition_data();
    void initialPosition();
    void dragWritesConfigOnceOnRelease();
    void parksAtTheRightEdge();
    void leavingAFreeBarReturnsItToItsPlace();
    void filesOntoThePicture();
    void notReadyRefusesWithANotice();
};

void TestFloatingBar::withoutTheLibraryNothingHappens()
{
    World world({1, 2, 3, 4, 5}, false);
    ZelkSuspendedToolbar bar;
    QTimer *poll = bar.readinessPoll();
    // The constructor alone starts the poll; nothing has been shown or clicked yet.
    QVERIFY(poll && poll->isActive());
    QCOMPARE(poll->interval(), 100);
    // Ten seconds of ticks at 100 ms, then one a second until ready.
    for (int i = 0; i < 99; ++i)
        bar.slotWaitFinshed();
    QCOMPARE(poll->interval(), 100);
    // Calling the slot stands for a timer tick, as no event loop runs here to add real ones. Calls
    // 1 to 99 keep the short interval and the 100th changes it: 100 x 100 ms are the ten seconds.
    bar.slotWaitFinshed();
    QCOMPARE(poll->interval(), 1000);
    QVERIFY(poll->isActive());
    QVERIFY(!bar.isReady());

    // Without a library, a click on the picture has to pass quietly and a file drag has to be
    // refused.
    bar.slotStaffImgclicked();
    std::unique_ptr<QMimeData> data(files({QStringLiteral("/tmp/a.txt")}));
    QVERIFY(!dragOnto(bar.dropRing(), data.get()));
    QVERIFY(world.calls().isEmpty());
}

// The ids are listed in the order of their places, each with its x inside its own strip. The
// expanded width is the collapsed 202 plus what the long strip adds.
void TestFloatingBar::placement_data()
{
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QList<int>>("shortIds");
    QTest::addColumn<QList<int>>("shortX");
    QTest::addColumn<QList<int>>("longIds");
    QTest::addColumn<QList<int>>("longX");
    QTest::addColumn<int>("expandedWidth");
    // All five places are taken: 2 and 4 on the short strip, the others on the long one, which
    // adds 132: 202 + 132 = 334.
    QTest::newRow("five") << QList<int>{1, 2, 3, 4, 5} << QList<int>{2, 4} << QList<int>{36, 80}
                          << QList<int>{1, 3, 5} << QList<int>{0, 43, 86} << 334;
    // Without 4, channel 1 moves up to the free place on the short strip. Channel 3 is then alone
    // on the long strip and sits at its last place, 86, not at 0; the strip adds 46: 202 + 46 =
    // 248.
    QTest::newRow("three") << QList<int>{1, 2, 3} << QList<int>{2, 1} << QList<int>{36, 80} << QList<int>{3}
                           << QList<int>{86} << 248;
    // A channel outside the five places gets no visible button; with the
    // long strip empty the arrow has nothing to slide out.
    QTest::newRow("unplaced id") << QList<int>{7, 4} << QList<int>{4} << QList<int>{36} << QList<int>{}
                                 << QList<int>{} << 202;
}

void TestFloatingBar::placement()
{
    QFETCH(QList<int>, ids);
    QFETCH(QList<int>, shortIds);
    QFETCH(QList<int>, shortX);
    QFETCH(QList<int>, longIds);
    QFETCH(QList<int>, longX);
    QFETCH(int, expandedWidth);
    World world(ids);
    ZelkSuspendedToolbar bar;
    bar.show();
    // A channel without a place still has an item, just a hidden one: for {7, 4} there are two
    // items and one visible id.
    QCOMPARE(bar.items().size(), ids.size());
    QList<int> visibleIds;
    for (ZelkSuspendedItem *item : bar.items()) {
        // Asks whether the item itself or a parent below the bar is hidden. Items on the long
        // strip count although the collapsed bar does not show them.
        if (item->isVisibleTo(&bar))
            visibleIds << item->id();
    }
    QCOMPARE(visibleIds.size(), shortIds.size() + longIds.size());
    for (int i = 0; i < shortIds.size(); ++i) {
        ZelkSuspendedItem *item = bar.items().value(shortIds.at(i));
        QCOMPARE(item->parentWidget(), bar.shortStrip());
        QCOMPARE(item->pos(), QPoint(shortX.at(i), 2));
    }
    for (int i = 0; i < longIds.size(); ++i) {
        ZelkSuspendedItem *item = bar.items().value(longIds.at(i));
        QCOMPARE(item->parentWidget(), bar.longStrip());
        QCOMPARE(item->pos(), QPoint(longX.at(i), 2));
    }
    // Collapsed at first: only the arrow of the long strip shows.
    QCOMPARE(bar.width(), 202);
    bar.arrowButton()->click();
    // Read right after the click, so the width has to change at once and not through a slide.
    QCOMPARE(bar.width(), expandedWidth);
    // The arrow then sits at the bar's right end.
    QCOMPARE(bar.arrowButton()->mapTo(&bar, QPoint(27, 0)).x(), expandedWidth - 11);
    // Pictures for looking at, saved when a folder is given. The badge is set after the checks, so
    // it cannot affect them, and blanks in the row's name become dashes:
    // floatingbar-unplaced-id.png.
    if (!qEnvironmentVariableIsEmpty("ZELK_SHOT_DIR")) {
        bar.slotChangeItemTipNum(2, 3);
        bar.grab().save(qEnvironmentVariable("ZELK_SHOT_DIR") + QStringLiteral("/floatingbar-%1.png").arg(QTest::currentDataTag()).replace(' ', '-'));
    }
}

void TestFloatingBar::arrowExpandsAndCollapses()
{
    World world({1, 2, 3, 4, 5});
    ZelkSuspendedToolbar bar;
    bar.move(100, 100);
    bar.show();
    QVERIFY(bar.arrowButton()->styleSheet().contains(QStringLiteral("ArrowLeft.png")));
    // Collapsed, the long strip is pushed left by the width it can add, 334 - 202 = 132, so its
    // buttons lie outside the bar.
    QCOMPARE(bar.longStrip()->pos(), QPoint(-132, 0));
    bar.arrowButton()->click();
    QVERIFY(bar.isExpanded());
    QCOMPARE(bar.longStrip()->pos(), QPoint(0, 0));
    QVERIFY(bar.arrowButton()->styleSheet().contains(QStringLiteral("ArrowRight.png")));
    // Two separate checks: the text ArrowRight.png does not occur within ArrowRight2.png.
    QVERIFY(bar.arrowButton()->styleSheet().contains(QStringLiteral("ArrowRight2.png")));
    QCOMPARE(bar.pos(), QPoint(100, 100)); // room enough: no move, nothing written
    QVERIFY(world.config().isEmpty());
    bar.arrowButton()->click();
    QCOMPARE(bar.width(), 202);

    // Expanding at the right edge pulls the bar back onto the screen and
    // keeps the new place.
    QCursor::setPos(availableArea().center());
    // The collapsed bar ends flush with the edge. Grown to 334 it would stick out by 132, so x has
    // to go down by 132, to areaRight() - 334.
    bar.move(areaRight() - 202, 100);
    bar.arrowButton()->click();
    QCOMPARE(bar.x() + bar.width(), areaRight());
    QCOMPARE(configIniValue(ZelkSuspendedToolbar::PositionXKey, QString()), QString::number(areaRight() - 334));
}

void TestFloatingBar::badgesAndRing_data()
{
    // Steps "id:count" and after each the badge texts of ids 1..5 and
    // whether the ring runs.
    QTest::addColumn<QStringList>("steps");
    // Five texts joined by commas, an empty one for no badge: ",3,,12," means 3 on id 2 and 12 on
    // id 4.
    QTest::addColumn<QStringList>("badges");
    QTest::addColumn<QList<bool>>("busy");
    QTest::newRow("one count and back") << QStringList{"2:3", "2:0"} << QStringList{",3,,,", ",,,,"}
                                        << QList<bool>{true, false};
    // After 2:0 the badge of 4 still shows 12, so the ring has to go on until 4:0.
    QTest::newRow("ring waits for the last badge")
        << QStringList{"2:3", "4:12", "2:0", "4:0"} << QStringList{",3,,,", ",3,,12,", ",,,12,", ",,,,"}
        << QList<bool>{true, true, true, false};
    // A count for a channel without a button still turns the ring; its 0
    // stops it when no badge shows.
    QTest::newRow("channel without a button") << QStringList{"9:5", "9:0"} << QStringList{",,,,", ",,,,"}
                                              << QList<bool>{true, false};
}

void TestFloatingBar::badgesAndRing()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, badges);
    QFETCH(QList<bool>, busy);
    World world({1, 2, 3, 4, 5});
    ZelkSuspendedToolbar bar;
    bar.show();
    QVERIFY(!bar.isBusy());
    for (int i = 0; i < steps.size(); ++i) {
        const QStringList step = steps.at(i).split(QLatin1Char(':'));
        bar.slotChangeItemTipNum(step.at(0).toInt(), step.at(1).toInt());
        QStringList shown;
        for (int id = 1; id <= 5; ++id)
            shown << bar.items().value(id)->tipNum();
        // Comparing all five texts together also shows that a count did not touch another
        // channel's badge.
        QCOMPARE(shown.join(QLatin1Char(',')), badges.at(i));
        QCOMPARE(bar.isBusy(), busy.at(i));
        // The bar's own state and the ring's movement are checked apart, as they could drift from
        // each other.
        QCOMPARE(bar.busyRing()->isRotating(), busy.at(i));
    }
    // The badge sits on the logo's top-right corner, red only with a count.
    ZelkSuspendedItem *item = bar.items().value(2);
    const QRect logo = item->logo()->geometry();
    QCOMPARE(item->badge()->pos(), QPoint(logo.right() - 7, logo.top() - 5));
    item->setTipNum(QStringLiteral("7"));
    QVERIFY(item->badge()->styleSheet().contains(QStringLiteral("#fb2926")));
    // A count of 0 clears the badge: the text becomes empty instead of "0".
    item->setTipNum(QStringLiteral("0"));
    QVERIFY(!item->badge()->styleSheet().contains(QStringLiteral("#fb2926")));
    QCOMPARE(item->tipNum(), QString());
}

void TestFloatingBar::itemsAndPictureAskTheMainWindow()
{
    World world({1, 2, 3});
    ZelkSuspendedToolbar bar;
    bar.show();
    QSignalSpy asked(&bar, &ZelkSuspendedToolbar::sigCurrentChangedId);
    ZelkSuspendedItem *tools = bar.items().value(3);
    QSignalSpy clicked(tools, &ZelkSuspendedItem::sigClicked);
    tools->slotClicked();
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(asked.count(), 1);
    // takeFirst() removes the signal from the spy, so later checks see just what came after it.
    QCOMPARE(asked.takeFirst().at(0).toInt(), 3);
    bar.slotStaffImgDoubleclicked();
    // The picture has no channel of its own; its double click asks for id 0.
    QCOMPARE(asked.takeFirst().at(0).toInt(), 0);
    // A negative id must not reach the main window.
    bar.slotChangeItem(-1);
    QCOMPARE(asked.count(), 0);

    // The name bubble opens above the button and follows the bar.
    tools->slotEnter();
    QVERIFY(tools->bubble()->isVisible());
    const QPoint top = tools->mapToGlobal(QPoint(tools->width() / 2, 0));
    // The bubble is placed in screen coordinates, 30 to the left of the button's top centre and 30
    // above it.
    QCOMPARE(tools->bubble()->pos(), QPoint(top.x() - 30, top.y() - 30));
    bar.moveKeepingOnScreen(bar.pos() + QPoint(20, 10));
    // Delivers a Move event still queued for the item, so that the bubble is in place before the
    // check without running the event loop.
    QCoreApplication::sendPostedEvents(tools, QEvent::Move);
    const QPoint moved = tools->mapToGlobal(QPoint(tools->width() / 2, 0));
    QCOMPARE(tools->bubble()->pos(), QPoint(moved.x() - 30, moved.y() - 30));
    bar.hide();
    QVERIFY(!tools->bubble()->isVisible());
}

void TestFloatingBar::yClampedXFree_data()
{
    QTest::addColumn<QPoint>("target");
    QTest::addColumn<QPoint>("expected");
    const QRect area = availableArea();
    const int bottom = area.y() + area.height();
    QTest::newRow("above the top") << QPoint(100, -30) << QPoint(100, 0);
    // The bar is 80 high, so its lowest y is bottom - 80. With a bottom of 800, a target of 780
    // becomes 720.
    QTest::newRow("below the bottom") << QPoint(100, bottom - 20) << QPoint(100, bottom - 80);
    QTest::newRow("off to the left") << QPoint(-150, 50) << QPoint(-150, 50);
    // x is left alone even when the bar ends up wholly off the screen; parking at the right edge
    // relies on x going past it.
    QTest::newRow("off to the right") << QPoint(area.width() + 500, 50) << QPoint(area.width() + 500, 50);
    QTest::newRow("inside") << QPoint(10, 10) << QPoint(10, 10);
}

void TestFloatingBar::yClampedXFree()
{
    QFETCH(QPoint, target);
    QFETCH(QPoint, expected);
    World world({1, 2});
    ZelkSuspendedToolbar bar;
    bar.show();
    bar.moveKeepingOnScreen(target);
    QCOMPARE(bar.pos(), expected);
}

void TestFloatingBar::initialPosition_data()
{
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    QTest::addColumn<bool>("kept");
    const QSize area = availableArea().size();
    QTest::newRow("none") << QString() << QString() << false;
    QTest::newRow("inside") << "120" << "240" << true;
    // The place of a parked bar. Most of it lies past the edge, yet it has to be accepted, or a
    // parked bar would lose its place at the next start.
    QTest::newRow("parked") << QString::number(area.width() - 40) << "240" << true;
    QTest::newRow("left of the screen") << "-5" << "240" << false;
    QTest::newRow("right of the screen") << QString::number(area.width() + 10) << "240" << false;
    QTest::newRow("below the screen") << "120" << QString::number(area.height() + 3) << false;
    // toInt() turns such text into 0, which would pass as a place on the screen; the fallback is
    // expected instead.
    QTest::newRow("not a number") << "abc" << "240" << false;
}

void TestFloatingBar::initialPosition()
{
    QFETCH(QString, x);
    QFETCH(QString, y);
    QFETCH(bool, kept);
    World world({1, 2, 3});
    // An empty x stands for a config without the two keys, as at a first start.
    if (!x.isEmpty()) {
        setConfigIniValue(ZelkSuspendedToolbar::PositionXKey, x);
        setConfigIniValue(ZelkSuspendedToolbar::PositionYKey, y);
    }
    ZelkSuspendedToolbar bar;
    const QSize area = availableArea().size();
    // Flush with the right edge and a third of the way down the free height, in whole numbers: an
    // area of 800 x 800 gives (598, 240).
    const QPoint fallback(area.width() - 202, (area.height() - 80) / 3);
    const QPoint position = bar.initialPosition();
    QCOMPARE(position, kept ? QPoint(x.toInt(), y.toInt()) : fallback);
    // Asking for the first place also makes it the saved one, the place a free bar returns to.
    QCOMPARE(bar.savedPosition(), position);
}

void TestFloatingBar::dragWritesConfigOnceOnRelease()
{
    World world({1, 2, 3, 4, 5});
    ZelkSuspendedToolbar bar;
    bar.move(50, 60);
    bar.show();
    // Puts a known position into the file first, so the drag is compared with real content and not
    // with a missing file.
    bar.savePosition();
    const QByteArray before = world.config();
    QVERIFY(before.contains("position_X=50"));

    const QPoint grip(150, 30); // on the short strip
    QMouseEvent press(QEvent::MouseButtonPress, grip, bar.mapToGlobal(grip), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&bar, &press);
    QPoint global = bar.mapToGlobal(grip);
    int changedDuringDrag = 0;
    for (int step = 0; step < 1000; ++step) {
        // x grows on odd steps, 500 times, and y on multiples of three, 334 times. From (50, 60)
        // the bar should end at (550, 394).
        global += QPoint(step % 2 ? 1 : 0, step % 3 ? 0 : 1);
        QMouseEvent move(QEvent::MouseMove, grip, global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&bar, &move);
        // Read after each move, so a write in the middle of the drag is noticed even if a later
        // one would hide it.
        if (world.config() != before)
            ++changedDuringDrag;
    }
    QCOMPARE(changedDuringDrag, 0);
    const QPoint end = global - grip;
    QCOMPARE(bar.pos(), end);
    // The place in memory already follows the drag; just the file waits for the release.
    QCOMPARE(bar.savedPosition(), end);
    QMouseEvent release(QEvent::MouseButtonRelease, grip, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&bar, &release);
    QCOMPARE(configIniValue(ZelkSuspendedToolbar::PositionXKey, QString()), QString::number(end.x()));
    QCOMPARE(configIniValue(ZelkSuspendedToolbar::PositionYKey, QString()), QString::number(end.y()));
}

void TestFloatingBar::parksAtTheRightEdge()
{
    World world({1, 2, 3, 4, 5});
    ZelkSuspendedToolbar bar;
    const int right = areaRight();
    bar.move(right - 202 + 1, 150); // one pixel past the edge counts as parked
    bar.show();
    bar.savePosition();

    // Cursor near the bar: the leave timer ticks and nothing moves.
    QCursor::setPos(bar.geometry().topLeft() - QPoint(10, 10));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&bar, &leave);
    const int timer = bar.leaveTimerId();
    QVERIFY(timer != 0);
    // Sent by hand with the timer's own id, so the test need not wait for the real interval.
    QTimerEvent tick(timer);
    QCoreApplication::sendEvent(&bar, &tick);
    QCOMPARE(bar.x(), right - 201);
    // The timer goes on while the cursor is near, since the bar still has to notice when it moves
    // off.
    QCOMPARE(bar.leaveTimerId(), timer);

    // Cursor gone: the bar tucks in, the left half of the ring showing.
    QCursor::setPos(QPoint(5, 5));
    QCoreApplication::sendEvent(&bar, &tick);
    QCOMPARE(bar.pos(), QPoint(right - 40, 150));
    // Once parked there is nothing more to watch, so the timer is stopped.
    QCOMPARE(bar.leaveTimerId(), 0);
    QCOMPARE(configIniValue(ZelkSuspendedToolbar::PositionXKey, QString()), QString::number(right - 40));

    // Entering slides it fully back within the slide time.
    QCursor::setPos(bar.geometry().center());
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&bar, &enter);
    QVERIFY(bar.shortStrip()->styleSheet().contains(QStringLiteral("shortmode2.png")));
    // The way back is a slide over time, so the place is awaited rather than compared at once.
    QTRY_COMPARE_WITH_TIMEOUT(bar.pos(), QPoint(right - 202, 150), ZelkTestHangMs);
    // The saved place stays the parked one, so leaving parks it again.
    QCOMPARE(bar.savedPosition(), QPoint(right - 40, 150));
}

void TestFloatingBar::leavingAFreeBarReturnsItToItsPlace()
{
    World world({1, 2, 3});
    ZelkSuspendedToolbar bar;
    bar.move(100, 100);
    bar.show();
    bar.savePosition();
    // A plain move does not touch the saved place, which stays (100, 100) and is where the tick
    // below has to bring the bar.
    bar.move(130, 100); // as by a slide
    QCursor::setPos(QPoint(700, 500));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&bar, &leave);
    // This does not match shortmode2.png, the look while the cursor is on the bar, so it proves
    // the change back.
    QVERIFY(bar.shortStrip()->styleSheet().contains(QStringLiteral("shortmode.png")));
    QTimerEvent tick(bar.leaveTimerId());
    QCoreApplication::sendEvent(&bar, &tick);
    QCOMPARE(bar.pos(), QPoint(100, 100));
}

void TestFloatingBar::filesOntoThePicture()
{
    World world({1, 2, 3, 4, 5});
    world.env.setEnv("ZELK_FILETRANS_ORG_LOADED", "1");
    ZelkSuspendedToolbar bar;
    const QRect area = availableArea();
    // Close to the bottom-right corner, so that a window opened at the ring would not fit on the
    // screen.
    bar.move(area.x() + area.width() - 250, area.y() + area.height() - 100);
    bar.show();
    bar.slotWaitFinshed();
    QVERIFY(bar.isReady());
    // The poll timer goes away once the bar is ready, though maybe not before the event loop has
    // run.
    QTRY_VERIFY_WITH_TIMEOUT(!bar.readinessPoll(), ZelkTestHangMs);

    // Text is not a file: refused, nothing opened.
    std::unique_ptr<QMimeData> text(new QMimeData);
    text->setText(QStringLiteral("hello"));
    QVERIFY(!dragOnto(bar.dropRing(), text.get()));
    QVERIFY(world.calls().isEmpty());

    // Files: the organisation window opens beside the bar, kept on screen.
    std::unique_ptr<QMimeData> data(files({QStringLiteral("/tmp/a.txt"), QStringLiteral("/tmp/b c.txt")}));
    QVERIFY(dragOnto(bar.dropRing(), data.get()));
    const int right = area.x() + area.width();
    const int bottom = area.y() + area.height();
    // Entering with the files is enough to open the window; no drop is needed. Its corner is held
    // 300 from the right and 400 from the bottom: an area of 800 x 800 logs "500 400". Comparing
    // the whole list shows that nothing else was asked for.
    QCOMPARE(world.calls(), QStringList{QStringLiteral("showOrganizationWindow %1 %2").arg(right - 300).arg(bottom - 400)});
    dropOnto(bar.dropRing(), data.get());
    QCOMPARE(world.calls().last(), QStringLiteral("showSendFileWindow file:///tmp/a.txt file:///tmp/b c.txt"));

    // Away from the edges the anchor is the ring's bottom-left pixel.
    bar.move(area.x() + 10, area.y() + 10);
    QVERIFY(dragOnto(bar.dropRing(), data.get()));
    // Row 79 is the last one of a ring 80 high.
    const QPoint anchor = bar.busyRing()->mapToGlobal(QPoint(0, 79));
    QCOMPARE(world.calls().last(), QStringLiteral("showOrganizationWindow %1 %2").arg(anchor.x()).arg(anchor.y()));

    bar.slotStaffImgclicked();
    // A click brings no files, so the send window is asked for without paths.
    QCOMPARE(world.calls().last(), QStringLiteral("showSendFileWindow"));
}

void TestFloatingBar::notReadyRefusesWithANotice()
{
    World world({1, 2, 3, 4, 5});
    ZelkMessageCapture capture;
    ZelkSuspendedToolbar bar;
    bar.show();
    bar.slotWaitFinshed();
    QVERIFY(!bar.isReady());
    QVERIFY(bar.readinessPoll()->isActive());

    std::unique_ptr<QMimeData> data(files({QStringLiteral("/tmp/a.txt")}));
    QVERIFY(!dragOnto(bar.dropRing(), data.get()));
    // The notice must not be a modal box, which would block the drag that is still going on.
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(QToolTip::isVisible());
    QVERIFY(QToolTip::text().contains(NotReadyText));
    QVERIFY(QToolTip::text().contains(QStringLiteral("文件传输")));
    QCOMPARE(capture.texts(QStringLiteral("the orgnization is loading...")).size(), 1);
    QVERIFY(world.calls().isEmpty());

    // Ready from the next poll on, for good.
    world.env.setEnv("ZELK_FILETRANS_ORG_LOADED", "1");
    bar.slotWaitFinshed();
    QVERIFY(bar.isReady());
    // Readiness is kept once reached: the bar goes on accepting files although the plug-in would
    // now answer no.
    world.env.setEnv("ZELK_FILETRANS_ORG_LOADED", "0");
    QVERIFY(dragOnto(bar.dropRing(), data.get()));
    QVERIFY(world.calls().last().startsWith(QStringLiteral("showOrganizationWindow")));
}

ZELK_TEST_GUI_MAIN(TestFloatingBar)
#include "tst_floatingbar.moc"
