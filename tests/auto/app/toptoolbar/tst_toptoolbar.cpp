/*
 * Drives the full-screen top toolbar and its handle through a real QApplication, checking
 * geometry, sliding, menus, tray icon, channel tiles and the send-file button. A test builds its
 * bar with makeBar(), which writes the channel list before the bar is constructed, then acts by
 * calling slots, sending events or clicking the native window. Results come back by four ways:
 * signal spies, captured log lines, records posted to a local HTTP server, and a text log of
 * plug-in calls. Environment variables, the ini file, the cursor, tool tips and the address-fetch
 * thread are shared by the whole process, so init() and cleanup() put them back around each data
 * row.
 */
#include "Platform/PlatformCodec.h"
#include "Base/ZelkConstants.h"
#include "Common/system/ZelkConfigIni.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Controls/ZelkClickLabel.h"
#include "App/Service/ZelkTCPAddGetThread.h"
#include "App/ToolBar/ZelkMainTopToolBar.h"
#include "App/ToolBar/ZelkSendFileButton.h"
#include "App/ToolBar/ZelkToolBarFocusWidget.h"
#include "App/ToolBar/ZelkTopToolBarItemFrame.h"
#include "App/UserCard/ZelkUserInfoWidget.h"
#include "App/Shared/ZelkMainWindowActions.h"
#include "ZelkMessageCapture.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestHttpServer.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include <memory>

namespace {

// The line the uploader logs as it queues a record, before it returns.
const QString QueuedRecordLine = QStringLiteral("ZelkUserDataLogUtils::uploadManualTraceInfo");
// Matched against the clientModular field of a posted record; postedOperations() drops records
// that carry another value.
const QString Module = QStringLiteral("全屏工具条");

// A file that cannot be opened reads as no lines, so a plug-in log that does not exist yet simply
// means that no call was made.
QStringList fileLines(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                       : QStringList();
}

// For a look at the windows as a user sees them (CI keeps the picture).
void keepPicture(QWidget *widget, const QString &name)
{
    // grab() paints the widget into a pixmap, so nothing has to be visible on a real screen. With
    // the variable unset or empty no picture is made.
    if (!qEnvironmentVariableIsEmpty("ZELK_SHOT_DIR"))
        widget->grab().save(qEnvironmentVariable("ZELK_SHOT_DIR") + QLatin1Char('/') + name);
}

// Both picture helpers convert to ARGB32, so that == on two images compares pixels and not storage
// formats. A label without a pixmap gives a null image; two null images are equal, so callers
// check one side for null where that matters.
QImage pictureOf(const QLabel *label)
{
    const QPixmap shown = label->pixmap(Qt::ReturnByValue);
    return shown.isNull() ? QImage() : shown.toImage().convertToFormat(QImage::Format_ARGB32);
}

// The file as a label shows it.
QImage pictureFile(const QString &path)
{
    const QPixmap pixmap(path);
    return pixmap.isNull() ? QImage() : pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Runs the next menu or popup that opens: notes it and closes it.
struct PopupWatch
{
    // Polls every 10 ms, because a menu may run its own event loop while it is open and a timer
    // still fires inside that loop. The lambda holds this, so a PopupWatch must stay where it was
    // built; the connection ends with the timer member.
    QTimer timer;
    QStringList seen;
    PopupWatch()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // Only a QMenu is noted and closed. Another kind of popup fails the cast and stays
            // open.
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                QStringList texts;
                for (QAction *a : menu->actions())
                    texts << a->text();
                // One string per menu, its action texts joined in order: a menu with a single
                // action gives just that text, without a bar.
                seen << texts.join(QLatin1Char('|'));
                menu->close();
            }
        });
        timer.start();
    }
};

// The window the main menu's entries act on, found as the program finds
// its main window.
class MenuOwner : public QWidget, public ZelkMainWindowActions
{
public:
    // winId() forces the native window to exist at once, so the property holds a usable id before
    // the widget is ever shown.
    MenuOwner() { qApp->setProperty("VekMainWindowWId", QVariant::fromValue(qulonglong(winId()))); }
    // Setting an invalid QVariant removes the dynamic property, so that later tests do not find
    // the id of a window that is gone.
    ~MenuOwner() override { qApp->setProperty("VekMainWindowWId", QVariant()); }
    QWidget *actionsWindow() override { return this; }
    void askPagesWhetherToQuit() override {}
    void closeFromMenu() override {}
};

// Whether a widget's last paint drew it under the pointer.
class PaintedHover : public QObject
{
public:
    // Watches from outside through an event filter, so the tile's own class needs no test hook. It
    // must be destroyed before the widget or with it, as it keeps a bare pointer.
    explicit PaintedHover(QWidget *widget) : m_widget(widget) { widget->installEventFilter(this); }
    bool lastPaintHovered() const { return m_hovered; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter runs before the widget handles the event, so underMouse() here is the same
        // state that the coming paint sees.
        if (watched == m_widget && event->type() == QEvent::Paint)
            m_hovered = m_widget->underMouse();
        // False lets the event go on to the widget; true would swallow the paint.
        return false;
    }

private:
    QWidget *m_widget;
    // False also before the first paint, so a test waits for true once before it takes false as a
    // sign that the hover look went away.
    bool m_hovered = false;
};

} // namespace

// QtTest runs the private slots in the order declared here, takes the rows of a test from the slot
// of the same name with _data, and calls init() and cleanup() around each row. Only the server,
// the folder and the log counter live longer than one row.
class TestTopToolBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void layoutAcrossTheScreen();
    void startsHiddenUnlessExactlyTrue_data();
    void startsHiddenUnlessExactlyTrue();
    void stayKeepsBothShown();
    void crossingFromBarToHandleKeepsBothShown();
    void slideTurnsRoundMidWay_data();
    void slideTurnsRoundMidWay();
    void rightClickMenu_data();
    void rightClickMenu();
    void trayActivation_data();
    void trayActivation();
    void trayIconWithoutATray();
    void itemsFromTheChannelList();
    void countsShowOnEveryItemOfTheId();
    void clickByItem_data();
    void clickByItem();
    void oneClickOnTheCaptionIsOneClick();
    void lowestRowDoesNotClick_data();
    void lowestRowDoesNotClick();
    void currentChannelSelectsItsItem();
    void displayChangeSpansTheScreenAgain();
    void addressFetchesStartTheServiceAndOnePoll();
    void sendFileButtonLooks();
    void dragAndDrop_data();
    void dragAndDrop();
    void dragOverTheCaptionReachesTheButton();
    void clickOpensTheSendWindow();
    void popupTileLetsGoOfItsHover_data();
    void popupTileLetsGoOfItsHover();

private:
    // A bar over the given channel list, shown as start-up shows it.
    std::unique_ptr<ZelkMainTopToolBar> makeBar(const QString &channelIni = QString());
    ZelkTopToolBarItemFrame *barItem(ZelkMainTopToolBar *bar, int position) const;
    ZelkTopToolBarItemFrame *itemWithId(ZelkMainTopToolBar *bar, int id) const;
    QList<int> rowIds(ZelkMainTopToolBar *bar) const;
    // Operations of the records the log site received from the toolbar.
    QStringList postedOperations() const;
    // Reads the file afresh on each call. Tests note the line count before an action and look only
    // at the lines after it, as the handle's own start-up calls land in the same log.
    QStringList pluginCalls() const { return fileLines(m_pluginLog); }
    // Moves the cursor somewhere no window of the test covers.
    static void parkCursor() { QCursor::setPos(QPoint(5, 700)); }

    ZelkTestHttpServer m_server;
    QString m_bin;
    QString m_pluginLog;
    // Numbers the log files, so a row never reads calls written during an earlier one: the first
    // row uses filetrans-1.log, the second filetrans-2.log.
    int m_pluginLogCount = 0;
};

// Builds the application folder and points the settings at the local server, once for all tests.
// The environment and the current directory have to be set before the first bar is made.
void TestTopToolBar::initTestCase()
{
    QVERIFY(m_server.isListening());
    m_server.setReply("/api/client/log", ZelkTestHttpServer::Reply::text(200, "{\"success\":true}",
                                                                        "application/json"));
    // The application folder: the skin of the source tree, a channel list
    // per test.
    const QString root = qEnvironmentVariable("ZELK_CONFIG_DIR") + QStringLiteral("/../Zelk");
    // cleanPath() folds the ".." by text alone: a config folder /x/cfg gives
    // /x/cfg/../Zelk/Core/Bin and so /x/Zelk/Core/Bin.
    m_bin = QDir::cleanPath(root + QStringLiteral("/Core/Bin"));
    QVERIFY(QDir().mkpath(m_bin));
    // link() does not replace an existing entry, so this fails if the folder still holds a Skin
    // link from an earlier run; the config folder must be a fresh one.
    QVERIFY(QFile::link(ZelkTestEnvironment::sourceDir() + QStringLiteral("/resources/Bin/Skin"),
                        m_bin + QStringLiteral("/Skin")));
    qputenv("ZELK_APP_DIR", QFile::encodeName(m_bin));
    // Every site at the test's server: records are read there, the address
    // fetch ends at once.
    setConfigIniValue(ZelkSiteSettings::LogWebsiteKey, m_server.baseUrl());
    setConfigIniValue(ZelkSiteSettings::CloudWebsiteKey, m_server.baseUrl());
    setConfigIniValue(ZelkUsageLogSettings::PeriodKey, 50);
    // From here on relative paths resolve in the application folder, as they do in the driver
    // program.
    QVERIFY(QDir::setCurrent(m_bin));
    QVERIFY(QGuiApplication::primaryScreen());
}

// Undoes what an earlier row may have left behind: a new plug-in log, the organisation reported as
// not loaded, the toolbar setting back to "true", no requests counted and the cursor off the bar.
void TestTopToolBar::init()
{
    m_pluginLog = QDir(m_bin).filePath(QStringLiteral("../filetrans-%1.log").arg(++m_pluginLogCount));
    qputenv("ZELK_FILETRANS_LOG", QFile::encodeName(m_pluginLog));
    // "0" also keeps the handle's poll from unlocking the send-file button behind the back of a
    // test that locks it itself.
    qputenv("ZELK_FILETRANS_ORG_LOADED", "0");
    setConfigIniValue(QStringLiteral("GeneralOptions/showTopToolbar"), QStringLiteral("true"));
    // A record still on its way from the row before would arrive after this and be counted here.
    // Tests that count posted records therefore wait for their own before they end.
    m_server.clearRequests();
    parkCursor();
}

// hideText() takes effect after a short delay, so the tip is waited for; a tip still up would
// spoil the tool tip check of the next drag row.
void TestTopToolBar::cleanup()
{
    QToolTip::hideText();
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), ZelkTestHangMs);
    // The address fetch a bar started ends before the next bar starts one.
    QVERIFY(ZelkTCPAddGetThread::instance()->wait(ZelkTestHangMs));
}

// Writes the channel list, then builds and shows a bar over it. A null string stands for the
// default list of a task and a cloud document channel; an empty string that is not null would be
// written as an empty list.
std::unique_ptr<ZelkMainTopToolBar> TestTopToolBar::makeBar(const QString &channelIni)
{
    const QString ini = channelIni.isNull() ? QStringLiteral("[a]\nid=2\nname=任务\n[b]\nid=4\nname=云文档\n")
                                            : channelIni;
    QFile file(m_bin + QStringLiteral("/channel.ini"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return nullptr;
    // The list is stored in GBK, so the text is converted before it is written; the Chinese names
    // would not survive as plain Latin-1.
    file.write(PlatformCodec::toGbk(ini));
    file.close();
    // Made only after the file is closed, so the bar finds the complete list when it builds its
    // row.
    auto bar = std::make_unique<ZelkMainTopToolBar>();
    bar->show();
    // Second step on purpose: the bar is shown first and the setting then keeps or hides it, the
    // same order as in the driver program.
    bar->setVisible(ZelkMainTopToolBar::isShownBySetting());
    return bar;
}

// Null for two cases: a position past the end, where itemAt() returns null, and the stretch, which
// is a layout entry without a widget.
ZelkTopToolBarItemFrame *TestTopToolBar::barItem(ZelkMainTopToolBar *bar, int position) const
{
    QLayoutItem *entry = bar->itemRow()->itemAt(position);
    return entry ? qobject_cast<ZelkTopToolBarItemFrame *>(entry->widget()) : nullptr;
}

// Desktop and Zelk tiles belong to the handle, not to the bar's row, so they are answered first.
// Among row tiles that share an id the leftmost wins; an id that is nowhere gives null.
ZelkTopToolBarItemFrame *TestTopToolBar::itemWithId(ZelkMainTopToolBar *bar, int id) const
{
    if (id == ZelkTopToolBarItemFrame::DesktopItem)
        return bar->handle()->desktopItem();
    if (id == ZelkTopToolBarItemFrame::ZelkItem)
        return bar->handle()->zelkItem();
    for (int i = 0; i < bar->itemRow()->count(); ++i) {
        if (ZelkTopToolBarItemFrame *item = barItem(bar, i); item && item->id() == id)
            return item;
    }
    return nullptr;
}

QList<int> TestTopToolBar::rowIds(ZelkMainTopToolBar *bar) const
{
    QList<int> ids;
    // Keeps the row's order and its duplicates, so one comparison checks the whole layout at once.
    for (int i = 0; i < bar->itemRow()->count(); ++i) {
        ZelkTopToolBarItemFrame *item = barItem(bar, i);
        ids << (item ? item->id() : -100); // -100: the stretch
    }
    return ids;
}

// Keeps duplicates, so that count() on the result tells how often an operation was posted. A body
// that is not a JSON object parses to an empty object and drops out at the module check.
QStringList TestTopToolBar::postedOperations() const
{
    QStringList out;
    for (const ZelkTestHttpServer::Request &r : m_server.requestsFor("/api/client/log")) {
        const QJsonObject record = QJsonDocument::fromJson(r.body).object();
        if (record.value(QStringLiteral("clientModular")).toString() == Module)
            out << record.value(QStringLiteral("modularOperation")).toString();
    }
    return out;
}

void TestTopToolBar::layoutAcrossTheScreen()
{
    auto bar = makeBar();
    QScreen *screen = QGuiApplication::primaryScreen();
    QCOMPARE(bar->geometry(), QRect(0, 0, screen->availableGeometry().width(), 25));
    ZelkToolBarFocusWidget *handle = bar->handle();
    QVERIFY(handle->isWindow());
    // Two tiles of equal width and 80 more pixels: with tiles 70 wide the handle is 80 + 140 =
    // 220.
    QCOMPARE(handle->width(), 80 + 2 * handle->zelkItem()->width());
    QCOMPARE(handle->desktopItem()->width(), handle->zelkItem()->width());
    // Centred with whole-number division: a handle 220 wide on a 1280 wide screen stands at 640 -
    // 110 = 530.
    QCOMPARE(handle->pos(), QPoint(screen->geometry().width() / 2 - handle->width() / 2, 0));
    // The handle publishes its native window id on the application object; this checks that it is
    // the id of this very handle.
    QCOMPARE(qApp->property("ZelkToolBarFocusWidgetWId").toULongLong(), qulonglong(handle->winId()));
    // Each tile is as wide as its caption and 40 pixels.
    for (int id : {2, 4, 8, 10}) {
        // Two channels from the default list, then the skin and the main menu tile, which the bar
        // adds by itself.
        ZelkTopToolBarItemFrame *item = itemWithId(bar.get(), id);
        QVERIFY(item);
        // Measured with the tile's own font, so the check holds whatever font the machine has: a
        // caption 48 pixels wide makes a tile of 88.
        QCOMPARE(item->width(), item->fontMetrics().horizontalAdvance(item->shownText()) + 40);
        // Also shows that the Skin link works, since an icon file that cannot be read leaves the
        // label without a picture.
        QVERIFY(!pictureOf(item->iconLabel()).isNull());
    }
    keepPicture(bar.get(), QStringLiteral("toptoolbar-bar.png"));
    keepPicture(handle, QStringLiteral("toptoolbar-handle.png"));
}

void TestTopToolBar::startsHiddenUnlessExactlyTrue_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("shown");
    // A null value stands for a key that is not in the file at all, as opposed to one with an
    // empty value.
    QTest::newRow("missing") << QString() << true;
    QTest::newRow("true") << QStringLiteral("true") << true;
    QTest::newRow("True") << QStringLiteral("True") << false;
    QTest::newRow("TRUE") << QStringLiteral("TRUE") << false;
    QTest::newRow("false") << QStringLiteral("false") << false;
    QTest::newRow("1") << QStringLiteral("1") << false;
}

// Visibility comes down to an exact, case-sensitive match with "true", or no key at all; the
// handle has to follow the bar in each case.
void TestTopToolBar::startsHiddenUnlessExactlyTrue()
{
    QFETCH(QString, value);
    QFETCH(bool, shown);
    if (value.isNull()) {
        // Its own scope matters: the QSettings destructor writes the removal to disk before the
        // file is read again below.
        QSettings ini(ZelkConfigIni::filePath(), QSettings::IniFormat);
        ini.remove(QStringLiteral("GeneralOptions/showTopToolbar"));
    } else {
        setConfigIniValue(QStringLiteral("GeneralOptions/showTopToolbar"), value);
    }
    ZelkConfigIni::value(QStringLiteral("GeneralOptions/showTopToolbar"), QString(), true); // re-read
    auto bar = makeBar();
    QCOMPARE(bar->isVisible(), shown);
    QCOMPARE(bar->handle()->isVisible(), shown);
}

// Walks the stay flag through its cycle with one bar: set by a channel click, cleared by the
// desktop tile, then both windows hidden and shown again.
void TestTopToolBar::stayKeepsBothShown()
{
    auto bar = makeBar();
    ZelkToolBarFocusWidget *handle = bar->handle();
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible() && handle->isVisible(), ZelkTestHangMs);

    // A channel item's click sets the stay flag: leaving keeps both shown.
    itemWithId(bar.get(), 2)->slotSingleClick();
    QVERIFY(bar->isStaying());
    // Sent by hand, since the cursor is parked away from the bar and no real leave would come.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bar.get(), &leave);
    QApplication::sendEvent(handle, &leave);
    // A fixed wait, because the point is that nothing happens and there is no condition to wait
    // for.
    QTest::qWait(400);
    QVERIFY(bar->isVisible());
    QVERIFY(handle->isVisible());

    // The desktop item clears it: leaving hides both, and with the cursor
    // away the bar slides up out of sight.
    QSignalSpy switches(bar.get(), &ZelkMainTopToolBar::sigChangeChannl);
    handle->desktopItem()->slotSingleClick();
    QCOMPARE(switches.count(), 1);
    QCOMPARE(switches.first().first().toInt(), ZelkTopToolBarItemFrame::DesktopCode);
    QVERIFY(!bar->isStaying());
    QApplication::sendEvent(bar.get(), &leave);
    // Hiding and sliding are separate: isVisible() turns false while the position is still on its
    // way, so the end position gets a wait of its own on the next line.
    QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible() && !handle->isVisible(), ZelkTestHangMs);
    QTRY_COMPARE_WITH_TIMEOUT(bar->pos().y(), int(ZelkMainTopToolBar::SlidUpY), ZelkTestHangMs);

    // Showing again brings both back and slides the bar down.
    bar->slotShowMainToolBar();
    // Visible as soon as the slot returns; only the slide down takes time and is waited for.
    QVERIFY(bar->isVisible());
    QVERIFY(handle->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(bar->pos(), QPoint(0, 0), ZelkTestHangMs);
}

// With the stay flag cleared, nothing but the enter event on the handle can keep the windows shown
// after the bar is left.
void TestTopToolBar::crossingFromBarToHandleKeepsBothShown()
{
    auto bar = makeBar();
    ZelkToolBarFocusWidget *handle = bar->handle();
    bar->slotSetIsToolBarStay(false);
    // The handle sits on the bar: leaving the bar for it enters the handle
    // at once.
    QEvent leave(QEvent::Leave);
    QEvent enter(QEvent::Enter);
    // Both events go out with no event loop between them, just as a pointer crosses from one
    // window to the other. A delayed hide begun by the leave has no chance to run before the enter
    // arrives.
    QApplication::sendEvent(bar.get(), &leave);
    QApplication::sendEvent(handle, &enter);
    // Long enough for a pending hide to show itself; as above, the passing result is that nothing
    // changes.
    QTest::qWait(400);
    QVERIFY(bar->isVisible());
    QVERIFY(handle->isVisible());
    // Leaving the handle for good hides both.
    QApplication::sendEvent(handle, &leave);
    QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible() && !handle->isVisible(), ZelkTestHangMs);
}

void TestTopToolBar::slideTurnsRoundMidWay_data()
{
    // How far the first slide has gone when the bar is shown (after a
    // slide up) or hidden (after a slide down) again.
    QTest::addColumn<bool>("firstUp");
    QTest::addColumn<int>("elapsedMs");
    QTest::addColumn<int>("endY");
    // A plain int, because << on a row takes the type from its operand and the endY column is
    // declared as int.
    const int up = ZelkMainTopToolBar::SlidUpY;
    QTest::newRow("shown as the slide up starts") << true << 0 << 0;
    // Times count within the first slide, as fractions of its own duration. endY belongs to the
    // second one: 0 when the bar ends shown, SlidUpY when it ends hidden.
    QTest::newRow("shown a fifth of the way up") << true << ZelkMainTopToolBar::SlideUpMs / 5 << 0;
    QTest::newRow("shown half-way up") << true << ZelkMainTopToolBar::SlideUpMs / 2 << 0;
    QTest::newRow("shown four fifths of the way up") << true << ZelkMainTopToolBar::SlideUpMs * 4 / 5 << 0;
    QTest::newRow("shown nine tenths of the way up") << true << ZelkMainTopToolBar::SlideUpMs * 9 / 10 << 0;
    QTest::newRow("hidden as the slide down starts") << false << 0 << up;
    QTest::newRow("hidden a quarter of the way down") << false << ZelkMainTopToolBar::SlideDownMs / 4 << up;
    QTest::newRow("hidden three quarters of the way down") << false << ZelkMainTopToolBar::SlideDownMs * 3 / 4 << up;
}

// Turns a running slide round and checks that the second one starts where the first was stopped.
// setCurrentTime() places the animation at an exact time, so the turning point does not depend on
// how fast the machine is.
void TestTopToolBar::slideTurnsRoundMidWay()
{
    QFETCH(bool, firstUp);
    QFETCH(int, elapsedMs);
    QFETCH(int, endY);
    auto bar = makeBar();
    // The same animation object serves both directions, so one pointer is enough for the whole
    // test.
    QPropertyAnimation *slide = bar->slideAnimation();
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->pos(), QPoint(0, 0));
    const auto slideStopped = [&] { return slide->state() == QAbstractAnimation::Stopped; };

    // Left with the cursor away: hidden, the bar slides up.
    bar->timerDoneHide();
    QCOMPARE(slide->state(), QAbstractAnimation::Running);
    if (!firstUp) {
        // Out of sight already, then shown: it slides down.
        slide->setCurrentTime(slide->duration());
        QVERIFY(slideStopped());
        QCOMPARE(bar->pos(), QPoint(0, ZelkMainTopToolBar::SlidUpY));
        bar->slotShowMainToolBar();
        QCOMPARE(slide->state(), QAbstractAnimation::Running);
    }
    // The first slide has gone so far when the turn comes.
    slide->setCurrentTime(elapsedMs);
    const QPoint turnedAt = bar->pos();
    if (firstUp)
        bar->slotShowMainToolBar();
    else
        bar->timerDoneHide();
    // Visibility switches at the turn itself, before the second slide has gone anywhere.
    QCOMPARE(bar->isVisible(), firstUp);
    QCOMPARE(bar->handle()->isVisible(), firstUp);
    // It goes back from where it was, without a jump...
    QCOMPARE(bar->pos(), turnedAt);
    // ... to the end it was shown or hidden for.
    QTRY_VERIFY_WITH_TIMEOUT(slideStopped(), ZelkTestHangMs);
    QCOMPARE(bar->pos(), QPoint(0, endY));
}

// A row opens the menu only if the button is the right one, the click is below the very top rows
// and the bar is not slid up.
void TestTopToolBar::rightClickMenu_data()
{
    QTest::addColumn<int>("barY");
    QTest::addColumn<int>("cursorY");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("menu");
    QTest::newRow("right click on the shown bar") << 0 << 10 << int(Qt::RightButton) << true;
    QTest::newRow("left click") << 0 << 10 << int(Qt::LeftButton) << false;
    QTest::newRow("very top row passes the click on") << 0 << 1 << int(Qt::RightButton) << false;
    QTest::newRow("slid up") << int(ZelkMainTopToolBar::SlidUpY) << -10 << int(Qt::RightButton) << false;
}

void TestTopToolBar::rightClickMenu()
{
    QFETCH(int, barY);
    QFETCH(int, cursorY);
    QFETCH(int, button);
    QFETCH(bool, menu);
    auto bar = makeBar();
    // Puts the bar straight at its shown or slid-up height, without running a slide.
    bar->move(0, barY);
    QSignalSpy closes(bar.get(), &ZelkMainTopToolBar::sigNormalClose);
    PopupWatch watch;
    // One screen position for all rows; mapFromGlobal() turns it into the bar's own coordinates.
    // With the bar at y 0 a cursor at 10 is local y 10.
    const QPoint global(200, cursorY);
    QMouseEvent release(QEvent::MouseButtonRelease, bar->mapFromGlobal(global), global, Qt::MouseButton(button),
                        Qt::NoButton, Qt::NoModifier);
    // Sent from a timer so that it is handled inside the wait below. Should the menu block in its
    // own loop, PopupWatch still fires there and closes it, and the wait returns.
    QTimer::singleShot(0, [&] { QApplication::sendEvent(bar.get(), &release); });
    QTest::qWait(300);
    // Comparing the whole list also rules out a second menu from one click.
    QCOMPARE(watch.seen, menu ? QStringList{QStringLiteral("退出Zelk")} : QStringList());

    if (menu) {
        // Its one action asks the main window to close.
        QTimer pick;
        // A second timer that chooses the entry instead of only closing the menu. trigger() runs
        // the action but leaves the menu open, so close() has to follow.
        pick.setInterval(10);
        connect(&pick, &QTimer::timeout, [&] {
            if (auto *m = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                m->actions().first()->trigger();
                m->close();
            }
        });
        // The first watcher must stop before the menu opens again, or it could close the menu
        // before the entry is picked.
        watch.timer.stop();
        pick.start();
        // Calls the slot without a mouse event. The signal is checked right after it returns, so
        // the menu has to run to its end within the call.
        bar->slotRightclicked();
        QCOMPARE(closes.count(), 1);
    }
}

void TestTopToolBar::trayActivation_data()
{
    // The activation reason travels as int, which needs no metatype registration, and is cast back
    // where the signal is emitted.
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("selects");
    QTest::newRow("click") << int(QSystemTrayIcon::Trigger) << true;
    QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << true;
    QTest::newRow("right click") << int(QSystemTrayIcon::Context) << false;
    QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << false;
}

void TestTopToolBar::trayActivation()
{
    QFETCH(int, reason);
    QFETCH(bool, selects);
    auto bar = makeBar();
    // Both start hidden, so being visible afterwards can only come from the activation.
    bar->hide();
    bar->handle()->hide();
    QSignalSpy switches(bar.get(), &ZelkMainTopToolBar::sigChangeChannl);
    // Through the icon itself: there is one here too, where no tray runs.
    QVERIFY(bar->trayIcon());
    // Signals are public in Qt 5, so the test can stand in for the desktop and emit the icon's own
    // signal; that covers the connection as well as the slot.
    emit bar->trayIcon()->activated(QSystemTrayIcon::ActivationReason(reason));
    QCOMPARE(bar->isVisible(), selects);
    QCOMPARE(bar->handle()->isVisible(), selects);
    QCOMPARE(switches.count(), selects ? 1 : 0);
    if (selects) {
        QCOMPARE(switches.first().first().toInt(), ZelkTopToolBarItemFrame::ShowMainWindowCode);
        QVERIFY(bar->isStaying());
        // An activation that selects also gives the handle's Zelk tile its Focus_ picture.
        QCOMPARE(pictureOf(bar->handle()->zelkItem()->iconLabel()),
                 pictureFile(ZelkTopToolBarItemFrame::iconFile(QStringLiteral("Focus_zixun.png"))));
    }
}

void TestTopToolBar::trayIconWithoutATray()
{
    // No tray runs on this desktop (offscreen), as on one whose panel comes
    // up later: the icon is made all the same, visible, so that a tray that
    // starts later docks it, and its menu quits.
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    auto bar = makeBar();
    QSystemTrayIcon *icon = bar->trayIcon();
    QVERIFY(icon);
    // Tells that the icon was asked to show, not that a tray has docked it; that is why it can be
    // true with no tray running.
    QVERIFY(icon->isVisible());
    QVERIFY(!icon->icon().isNull());
    QCOMPARE(icon->toolTip(), QStringLiteral("TorvanZelk"));
    QVERIFY(icon->contextMenu());
    const QList<QAction *> actions = icon->contextMenu()->actions();
    QCOMPARE(actions.size(), 2);
    // text() returns the caption with its mnemonic mark, so the "&" is part of the expected
    // string.
    QCOMPARE(actions.at(0)->text(), QStringLiteral("退出(&Q)"));
    QVERIFY(actions.at(1)->isSeparator());
    QSignalSpy closes(bar.get(), &ZelkMainTopToolBar::sigNormalClose);
    // The tray menu ends in the same signal as the bar's right-click menu, so the main window
    // needs one handler for both.
    actions.at(0)->trigger();
    QCOMPARE(closes.count(), 1);
}

void TestTopToolBar::itemsFromTheChannelList()
{
    // Groups in their order; ids outside 1 to 5 (and none) give no item.
    auto bar = makeBar(QStringLiteral("[p]\nid=0\n[q]\nid=1\n[r]\nid=1\n[s]\nid=6\n[t]\nid=3\n[u]\nname=x\n"
                                      "[v]\nid=abc\n"));
    // The leading 0 is the user tile, which the bar adds itself: other lists here have no such
    // group and still get it. Of the seven groups q, r and t give 1, 1 and 3, and then come the
    // stretch, skin (8) and main menu (10).
    QCOMPARE(rowIds(bar.get()), (QList<int>{0, 1, 1, 3, -100, 8, 10}));
    // The groups used here have no name key, so the captions follow from the id alone. The user
    // tile's caption is a single character.
    const QStringList captions = {QString(QChar(0xFE40)), QStringLiteral("项目看板"), QStringLiteral("项目看板"),
                                  QStringLiteral("工具")};
    for (int i = 0; i < captions.size(); ++i)
        QCOMPARE(barItem(bar.get(), i)->shownText(), captions.at(i));
    QCOMPARE(barItem(bar.get(), 5)->shownText(), QStringLiteral("皮肤"));
    // Compares pointers: the accessor must return the tile that stands in the row, not another one
    // with the same look.
    QCOMPARE(bar->mainMenuItem(), barItem(bar.get(), 6));
    QCOMPARE(bar->mainMenuItem()->shownText(), QStringLiteral("主菜单"));
    QCOMPARE(pictureOf(barItem(bar.get(), 3)->iconLabel()),
             pictureFile(ZelkTopToolBarItemFrame::iconFile(ZelkToolBarIcons::GongJu)));
    // Only the user tile is checked to carry a popup card; a project board tile has none.
    QVERIFY(barItem(bar.get(), 0)->userPopup());
    QVERIFY(!barItem(bar.get(), 1)->userPopup());
}

// Two groups share id 1 here, so a lookup that stopped at the first match would leave the second
// tile without its count.
void TestTopToolBar::countsShowOnEveryItemOfTheId()
{
    auto bar = makeBar(QStringLiteral("[q]\nid=1\n[r]\nid=1\n[t]\nid=3\n"));
    ZelkTopToolBarItemFrame *first = barItem(bar.get(), 1);
    ZelkTopToolBarItemFrame *second = barItem(bar.get(), 2);
    ZelkTopToolBarItemFrame *tools = barItem(bar.get(), 3);
    // Taken before the first count arrives, as the widths to which the tiles must return.
    const int plainWidth = first->width();
    const int toolsWidth = tools->width();

    bar->slotChangeChannelTipNum(1, 12);
    for (ZelkTopToolBarItemFrame *item : {first, second}) {
        QCOMPARE(item->shownText(), QStringLiteral("项目看板(12)"));
        // The tile grows with its caption by the same rule as at start-up: text width and 40
        // pixels, with the count in brackets as part of the text.
        QCOMPARE(item->width(), item->fontMetrics().horizontalAdvance(QStringLiteral("项目看板(12)")) + 40);
        QVERIFY(item->width() > plainWidth);
    }
    QCOMPARE(tools->shownText(), QStringLiteral("工具"));
    QCOMPARE(tools->width(), toolsWidth);

    // Zero takes the brackets away instead of showing "(0)", and the tile shrinks back to its
    // first width.
    bar->slotChangeChannelTipNum(1, 0);
    for (ZelkTopToolBarItemFrame *item : {first, second}) {
        QCOMPARE(item->shownText(), QStringLiteral("项目看板"));
        QCOMPARE(item->width(), plainWidth);
    }
}

void TestTopToolBar::clickByItem_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("record");
    QTest::addColumn<int>("code");  // sigChangeChannl, or -100 for none
    QTest::addColumn<int>("stay");  // 1 set, 0 cleared, -1 untouched
    QTest::addColumn<bool>("selected");
    // The -100 for no signal lies apart from the codes in use, which include -1 for skin and -2
    // for desktop. A click alone selects only the two handle tiles; channel tiles get their look
    // later, through slotCurrentChannel().
    QTest::newRow("user") << 0 << QStringLiteral("全屏工具条点击个人信息") << -100 << -1 << false;
    QTest::newRow("project board") << 1 << QStringLiteral("全屏工具条点击项目看板") << 1 << 1 << false;
    QTest::newRow("task") << 2 << QStringLiteral("全屏工具条点击任务") << 2 << 1 << false;
    QTest::newRow("tools") << 3 << QStringLiteral("全屏工具条点击工具") << 3 << 1 << false;
    QTest::newRow("cloud documents") << 4 << QStringLiteral("全屏工具条点击云文档") << 4 << 1 << false;
    QTest::newRow("service") << 5 << QStringLiteral("全屏工具条点击服务") << 5 << 1 << false;
    QTest::newRow("desktop") << 6 << QStringLiteral("全屏工具条点击桌面") << -2 << 0 << true;
    QTest::newRow("zelk") << 7 << QStringLiteral("全屏工具条点击Zelk") << 0 << 1 << true;
    QTest::newRow("skin") << 8 << QString() << -1 << -1 << false;
}

// Calls the click slot of one tile and checks its effects together: log record, switch request,
// stay flag, icon, user card and posted record.
void TestTopToolBar::clickByItem()
{
    QFETCH(int, id);
    QFETCH(QString, record);
    QFETCH(int, code);
    QFETCH(int, stay);
    QFETCH(bool, selected);
    auto bar = makeBar(QStringLiteral("[a]\nid=1\n[b]\nid=2\n[c]\nid=3\n[d]\nid=4\n[e]\nid=5\n"));
    ZelkTopToolBarItemFrame *item = itemWithId(bar.get(), id);
    QVERIFY(item);
    // Starts the flag at the opposite of what a click should make it: set for the desktop tile,
    // which clears it, and clear for the tiles that set it. A click that does nothing to the flag
    // then shows up.
    const bool initialStay = id == ZelkTopToolBarItemFrame::DesktopItem;
    bar->slotSetIsToolBarStay(initialStay);

    ZelkMessageCapture capture;
    QSignalSpy switches(bar.get(), &ZelkMainTopToolBar::sigChangeChannl);
    // The record is queued before the switch request goes out.
    int recordsAtSwitch = -1;
    connect(bar.get(), &ZelkMainTopToolBar::sigChangeChannl, this,
            [&] { recordsAtSwitch = capture.texts(QueuedRecordLine).size(); });
    // The click slot looks at where the cursor is (see lowestRowDoesNotClick), so this relies on
    // init() having parked it off the bar.
    item->slotSingleClick();

    const int records = record.isEmpty() ? 0 : 1;
    QCOMPARE(capture.texts(QueuedRecordLine).size(), records);
    if (code == -100) {
        QCOMPARE(switches.count(), 0);
    } else {
        QCOMPARE(switches.count(), 1);
        QCOMPARE(switches.first().first().toInt(), code);
        QCOMPARE(recordsAtSwitch, records);
    }
    if (stay >= 0)
        QCOMPARE(bar->isStaying(), stay == 1);
    else
        QCOMPARE(bar->isStaying(), initialStay);
    const QFileInfo icon(item->iconPath());
    // The selected picture lies beside the plain one under a prefixed name: a plain zixun.png has
    // Focus_zixun.png in the same folder.
    const QImage focus = pictureFile(icon.path() + QStringLiteral("/Focus_") + icon.fileName());
    // The null check is needed because two null images are equal: a missing Focus_ file would
    // otherwise count as a selected tile.
    QCOMPARE(pictureOf(item->iconLabel()) == focus && !focus.isNull(), selected);
    if (id == ZelkTopToolBarItemFrame::UserItem) {
        QVERIFY(item->userPopup()->isVisible());
        // Under the tile's bottom-left corner (the offscreen platform puts a
        // frame of two pixels round a popup).
        const QPoint offset = item->userPopup()->pos() - item->mapToGlobal(QPoint(0, item->height() - 1));
        // Two pixels of frame in each direction make a distance of 4 at most, hence the limit.
        QVERIFY2(offset.manhattanLength() <= 4, qPrintable(QStringLiteral("%1 %2").arg(offset.x()).arg(offset.y())));
        item->userPopup()->hide();
    }
    if (records)
        QTRY_COMPARE_WITH_TIMEOUT(postedOperations().count(record), 1, ZelkTestHangMs);
}

void TestTopToolBar::oneClickOnTheCaptionIsOneClick()
{
    auto bar = makeBar();
    QVERIFY(QTest::qWaitForWindowExposed(bar.get()));
    ZelkTopToolBarItemFrame *item = itemWithId(bar.get(), 4);
    QSignalSpy switches(bar.get(), &ZelkMainTopToolBar::sigChangeChannl);
    ZelkMessageCapture capture;
    // A click on the caption, the icon and the tile's margin, each as the
    // window system delivers it.
    const QList<QPoint> spots = {
        item->captionLabel()->geometry().center(), item->iconLabel()->geometry().center(), QPoint(2, 5)};
    for (const QPoint &spot : spots) {
        // The click goes to the bar's native window, so it needs the bar's coordinates; Qt then
        // finds the child under that point as it does for a real click.
        const QPoint inBar = item->mapTo(bar.get(), spot);
        // The event alone is not enough, because the click slot reads the real cursor position
        // too.
        QCursor::setPos(bar->mapToGlobal(inBar));
        QTest::mouseClick(bar->windowHandle(), Qt::LeftButton, Qt::NoModifier, inBar);
    }
    QCOMPARE(switches.count(), spots.size());
    QCOMPARE(capture.texts(QueuedRecordLine).size(), spots.size());
}

void TestTopToolBar::lowestRowDoesNotClick_data()
{
    QTest::addColumn<int>("rowsAboveBottom");
    QTest::addColumn<bool>("clicks");
    QTest::newRow("lowest row") << 0 << false;
    QTest::newRow("one above") << 1 << true;
    QTest::newRow("top row") << 24 << true;
}

// The tile ignores a click while the cursor is on its bottom pixel row. Only the cursor position
// differs between the rows; the slot is called the same way.
void TestTopToolBar::lowestRowDoesNotClick()
{
    QFETCH(int, rowsAboveBottom);
    QFETCH(bool, clicks);
    auto bar = makeBar();
    ZelkTopToolBarItemFrame *item = itemWithId(bar.get(), 2);
    QSignalSpy switches(bar.get(), &ZelkMainTopToolBar::sigChangeChannl);
    ZelkMessageCapture capture;
    // For a tile 25 pixels high the rows give y 24 (the lowest), 23 and 0.
    QCursor::setPos(item->mapToGlobal(QPoint(4, item->height() - 1 - rowsAboveBottom)));
    item->slotSingleClick();
    QCOMPARE(switches.count(), clicks ? 1 : 0);
    QCOMPARE(capture.texts(QueuedRecordLine).size(), clicks ? 1 : 0);
}

void TestTopToolBar::currentChannelSelectsItsItem()
{
    auto bar = makeBar(QStringLiteral("[a]\nid=2\n[b]\nid=4\n"));
    ZelkTopToolBarItemFrame *task = itemWithId(bar.get(), 2);
    ZelkTopToolBarItemFrame *docs = itemWithId(bar.get(), 4);
    const QImage taskFocus = pictureFile(ZelkTopToolBarItemFrame::iconFile(QStringLiteral("Focus_renwu.png")));
    const QImage docsFocus = pictureFile(ZelkTopToolBarItemFrame::iconFile(QStringLiteral("Focus_yunwd.png")));
    // Without this a missing Focus_ file could match a label that shows nothing, as null images
    // are equal.
    QVERIFY(!taskFocus.isNull() && !docsFocus.isNull());
    // Hidden first, to show that a channel report from the main window brings both windows back.
    bar->hide();
    bar->handle()->hide();

    // Unlike a click, this call sends no request; it is the main window telling the bar which
    // channel is now current, and the bar takes on the look for it.
    bar->slotCurrentChannel(ZelkTopToolBarItemFrame::TaskItem);
    QCOMPARE(pictureOf(task->iconLabel()), taskFocus);
    QVERIFY(task->captionLabel()->styleSheet().contains(QStringLiteral("#75ceff"), Qt::CaseInsensitive));
    QVERIFY(bar->isVisible() && bar->handle()->isVisible());
    QVERIFY(bar->isStaying());
    QCOMPARE(pictureOf(bar->handle()->zelkItem()->iconLabel()),
             pictureFile(ZelkTopToolBarItemFrame::iconFile(QStringLiteral("Focus_zixun.png"))));

    // The next channel takes the look; the first goes back to plain.
    bar->handle()->desktopItem()->slotSingleClick(); // the Zelk item loses it meanwhile
    bar->slotCurrentChannel(ZelkTopToolBarItemFrame::CloudDocItem);
    QCOMPARE(pictureOf(docs->iconLabel()), docsFocus);
    // iconPath() keeps naming the plain picture while the tile is selected, so it is what the
    // label must return to.
    QCOMPARE(pictureOf(task->iconLabel()), pictureFile(task->iconPath()));
    QVERIFY(task->captionLabel()->styleSheet().contains(QStringLiteral("#ffffff"), Qt::CaseInsensitive));
    // The call also gives the selection on the handle back to the Zelk tile, so the desktop tile
    // clicked just before must be plain again.
    QCOMPARE(pictureOf(bar->handle()->desktopItem()->iconLabel()),
             pictureFile(bar->handle()->desktopItem()->iconPath()));

    // Ids without a channel item of this bar (a channel the list does not
    // name, the user, skin and menu tiles) select nothing.
    for (int id : {int(ZelkTopToolBarItemFrame::ToolsItem), int(ZelkTopToolBarItemFrame::UserItem),
                   int(ZelkTopToolBarItemFrame::SkinItem), int(ZelkTopToolBarItemFrame::MainMenuItem), 40, -1}) {
        // Cleared in each round: a known channel would set the flag, so a flag still clear shows
        // that the call left the bar alone.
        bar->slotSetIsToolBarStay(false);
        bar->slotCurrentChannel(id);
        QVERIFY(!bar->isStaying());
    }
    QCOMPARE(pictureOf(itemWithId(bar.get(), 8)->iconLabel()),
             pictureFile(ZelkTopToolBarItemFrame::iconFile(ZelkToolBarIcons::Skin)));
}

void TestTopToolBar::displayChangeSpansTheScreenAgain()
{
    auto bar = makeBar();
    // A wrong width and place, standing for what a change of resolution leaves behind.
    bar->setFixedWidth(300);
    bar->handle()->move(10, 0);
    // Calls the slot by name through the meta-object, so it need not be accessible from here; the
    // result is false if no slot of that name exists.
    QVERIFY(QMetaObject::invokeMethod(bar.get(), "slotDisplayChanged"));
    const int width = QGuiApplication::primaryScreen()->geometry().width();
    QCOMPARE(bar->width(), width);
    QCOMPARE(bar->handle()->pos(), QPoint(width / 2 - bar->handle()->width() / 2, 0));
}

// Each finished address fetch starts the transfer service, but the poll for the organisation is
// set up once, however many fetches end.
void TestTopToolBar::addressFetchesStartTheServiceAndOnePoll()
{
    // Counts whole log lines that are equal to the call, so one written with arguments does not
    // match a bare name.
    auto countOf = [this](const QString &call) { return pluginCalls().count(call); };
    auto bar = makeBar();
    ZelkToolBarFocusWidget *handle = bar->handle();
    ZelkSendFileButton *button = handle->sendFileButton();
    QVERIFY(!button->isReady());

    // The fetch the handle started; then a second one.
    QTRY_COMPARE_WITH_TIMEOUT(countOf(QStringLiteral("startService")), 1, ZelkTestHangMs);
    // start() on a thread that is still running does nothing, so the first fetch has to be over
    // before the second is begun.
    QVERIFY(ZelkTCPAddGetThread::instance()->wait(ZelkTestHangMs));
    QTimer *poll = handle->pollTimer();
    QVERIFY(poll);
    ZelkTCPAddGetThread::instance()->start();
    QTRY_COMPARE_WITH_TIMEOUT(countOf(QStringLiteral("startService")), 2, ZelkTestHangMs);
    QCOMPARE(handle->pollTimer(), poll);
    QCOMPARE(handle->findChildren<QTimer *>().count(poll), 1);

    // The first look comes at once, then one a second, until one finds the
    // organisation loaded and unlocks the button; then no more.
    QTRY_VERIFY_WITH_TIMEOUT(countOf(QStringLiteral("isOrganizationLoaded")) >= 2, ZelkTestHangMs);
    QVERIFY(!button->isReady());
    // The plug-in takes this value as its answer from now on, so the next look is the one that
    // unlocks the button.
    qputenv("ZELK_FILETRANS_ORG_LOADED", "1");
    QTRY_VERIFY_WITH_TIMEOUT(button->isReady(), ZelkTestHangMs);
    // At least three: two that found nothing before the switch, and the one that found the
    // organisation loaded.
    const int looks = countOf(QStringLiteral("isOrganizationLoaded"));
    QVERIFY(looks >= 3);
    QVERIFY(!handle->pollTimer());
    QVERIFY(button->captionLabel()->isEnabled());
    // Longer than the one second between looks, so a poll that was still running would add a line.
    QTest::qWait(1200);
    QCOMPARE(countOf(QStringLiteral("isOrganizationLoaded")), looks);
}

void TestTopToolBar::sendFileButtonLooks()
{
    // The button on the dark strip: the caption is white when ready and
    // dark when not; the hover tip says which.
    QWidget strip;
    strip.setStyleSheet(QStringLiteral("background-color: rgb(40, 40, 40);"));
    // Owned by the strip, which deletes it at the end of the test.
    auto *button = new ZelkSendFileButton(&strip);
    strip.resize(button->size());
    strip.show();
    // Counts light pixels in the caption's area of a grabbed picture. The strip's own grey of 40
    // is far under the limit of 200, so only the white text counts.
    auto brightCaptionPixels = [&] {
        const QImage image = strip.grab().toImage();
        // Between the dotted border's top and bottom lines.
        const QRect caption = button->captionLabel()->geometry().adjusted(0, 5, 0, -5);
        int bright = 0;
        // Both ends are included, as QRect's bottom() and right() are the last row and column
        // inside it.
        for (int y = caption.top(); y <= caption.bottom(); ++y)
            for (int x = caption.left(); x <= caption.right(); ++x)
                bright += qGray(image.pixel(x, y)) > 200;
        return bright;
    };
    QEvent enter(QEvent::Enter);
    // Locked, ready, locked again: covers the start and both changes, so a look that sticks after
    // the second change is found.
    for (bool ready : {false, true, false}) {
        button->setButtonEnabled(ready);
        QCOMPARE(button->isReady(), ready);
        QCOMPARE(button->captionLabel()->isEnabled(), ready);
        QCOMPARE(button->arrowLabel()->isEnabled(), ready);
        if (ready)
            QVERIFY2(brightCaptionPixels() > 20, qPrintable(QString::number(brightCaptionPixels())));
        else
            QCOMPARE(brightCaptionPixels(), 0);
        // The tip is checked after an enter event, because it has to match the state at the moment
        // the pointer comes in.
        QApplication::sendEvent(button, &enter);
        QCOMPARE(button->toolTip(), ready ? ZelkSendFileButton::ReadyTip : ZelkSendFileButton::NotReadyTip);
        keepPicture(&strip, QStringLiteral("sendfile-%1.png").arg(QLatin1String(ready ? "ready" : "locked")));
    }
}

void TestTopToolBar::dragAndDrop_data()
{
    QTest::addColumn<bool>("ready");
    QTest::addColumn<QString>("data"); // "text", "urls" or "none"
    QTest::addColumn<bool>("drop");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("call"); // what the plug-in is asked, or empty
    QTest::addColumn<bool>("notice");
    // A drag that enters with files opens the organisation window; a drop hands the files over,
    // with their URLs after the call's name, separated by spaces.
    const QString org = QStringLiteral("showOrganizationWindow");
    const QString send = QStringLiteral("showSendFileWindow file:///tmp/a.txt file:///tmp/b");
    QTest::newRow("text over the ready button") << true << QStringLiteral("text") << false << false << QString() << false;
    QTest::newRow("files over the ready button") << true << QStringLiteral("urls") << false << true << org << false;
    QTest::newRow("files dropped on the ready button") << true << QStringLiteral("urls") << true << true << send << false;
    QTest::newRow("empty drop") << true << QStringLiteral("none") << true << false << QString() << false;
    QTest::newRow("text dropped") << true << QStringLiteral("text") << true << false << QString() << false;
    // The notice is for files only: text gives neither a call nor a notice, whether the button is
    // locked or ready.
    QTest::newRow("files over the locked button") << false << QStringLiteral("urls") << false << false << QString() << true;
    QTest::newRow("files dropped on the locked button") << false << QStringLiteral("urls") << true << false << QString() << true;
    QTest::newRow("text over the locked button") << false << QStringLiteral("text") << false << false << QString() << false;
}

void TestTopToolBar::dragAndDrop()
{
    QFETCH(bool, ready);
    QFETCH(QString, data);
    QFETCH(bool, drop);
    QFETCH(bool, accepted);
    QFETCH(QString, call);
    QFETCH(bool, notice);
    auto bar = makeBar();
    ZelkToolBarFocusWidget *handle = bar->handle();
    // A known place for the handle, so the screen position passed to the organisation window can
    // be worked out below.
    handle->move(300, 0);
    ZelkSendFileButton *button = handle->sendFileButton();
    button->setButtonEnabled(ready);
    QToolTip::hideText();

    QMimeData mime;
    if (data == QLatin1String("text"))
        mime.setText(QStringLiteral("plain words"));
    else if (data == QLatin1String("urls"))
        mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")), QUrl::fromLocalFile(QStringLiteral("/tmp/b"))});
    const QStringList before = pluginCalls();
    ZelkMessageCapture capture;
    // Straight to the button's handlers (the application would pass a drop
    // only to the widget that accepted the drag).
    bool wasAccepted = false;
    if (drop) {
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Cleared first, so that an accepted event can only be the handler's doing.
        event.setAccepted(false);
        // event() is protected in QWidget but public in QObject. The cast makes it callable here,
        // and as it is virtual the button's own handlers still run.
        static_cast<QObject *>(button)->event(&event);
        wasAccepted = event.isAccepted();
    } else {
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        event.setAccepted(false);
        static_cast<QObject *>(button)->event(&event);
        wasAccepted = event.isAccepted();
    }
    QCOMPARE(wasAccepted, accepted);
    // Only the lines written since the action count. The four names removed next belong to loading
    // the plug-in, starting the service and the poll, and may turn up at varying times.
    QStringList calls = pluginCalls().mid(before.size());
    calls.removeAll(QStringLiteral("getFileTransferIntf"));
    calls.removeAll(QStringLiteral("create"));
    calls.removeAll(QStringLiteral("startService"));
    calls.removeAll(QStringLiteral("isOrganizationLoaded"));
    QString expected = call;
    if (call == QLatin1String("showOrganizationWindow"))
        expected += QStringLiteral(" %1 25").arg(300 + button->x());
    QCOMPARE(calls, call.isEmpty() ? QStringList() : QStringList{expected});
    // A drag or a drop that reaches the library is recorded; nothing else is.
    QCOMPARE(capture.texts(QueuedRecordLine).size(), call.isEmpty() ? 0 : 1);
    QCOMPARE(QToolTip::isVisible(), notice);
    if (notice) {
        QVERIFY(QToolTip::text().contains(ZelkSendFileButton::NoticeTitle));
        QVERIFY(QToolTip::text().contains(ZelkSendFileButton::NotReadyTip));
        // The text has to match the logged line letter for letter, spelling included.
        QCOMPARE(capture.texts(QStringLiteral("the orgnization is loading...")).size(), 1);
        // The notice is a tool tip and must not be a modal box, which would hold up the program in
        // the middle of a drag.
        QVERIFY(!QApplication::activeModalWidget());
    }
    // The record reaches the site before the next test counts the site's.
    if (!call.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(postedOperations().count(QStringLiteral("拖拽进入文件传输")), 1, ZelkTestHangMs);
}

void TestTopToolBar::dragOverTheCaptionReachesTheButton()
{
    auto bar = makeBar();
    ZelkToolBarFocusWidget *handle = bar->handle();
    ZelkSendFileButton *button = handle->sendFileButton();
    button->setButtonEnabled(true);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
    // As the window system delivers a drag: to the widget under the cursor
    // or the nearest one above it that takes drops.
    for (QWidget *label : {static_cast<QWidget *>(button->captionLabel()), static_cast<QWidget *>(button->arrowLabel())}) {
        const QPoint inHandle = label->mapTo(handle, label->rect().center());
        // childAt() gives the deepest child, here a label. Labels take no drops, so the search
        // climbs to the first parent that does, which must be the button.
        QWidget *target = handle->childAt(inHandle);
        while (target && !target->acceptDrops())
            target = target->parentWidget();
        QCOMPARE(target, static_cast<QWidget *>(button));
        const int before = pluginCalls().count();
        // The position is turned into the target's coordinates, as a widget expects its events.
        QDragEnterEvent event(target->mapFrom(handle, inHandle), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        event.setAccepted(false);
        QApplication::sendEvent(target, &event);
        QVERIFY(event.isAccepted());
        // Searches the new lines instead of comparing them whole, because other plug-in calls may
        // stand among them.
        QVERIFY(pluginCalls().mid(before).join(QLatin1Char('\n')).contains(QStringLiteral("showOrganizationWindow")));
    }

    // A drag and its drop as the application delivers them: one record
    // each, the organisation window under the button, then the files.
    ZelkMessageCapture capture;
    const int before = pluginCalls().count();
    const QPoint at = button->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &enter);
    QVERIFY(enter.isAccepted());
    QCOMPARE(capture.texts(QueuedRecordLine).size(), 1);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(capture.texts(QueuedRecordLine).size(), 2);
    // The exact list can be compared here because no event loop runs between the count and this
    // line, so the handle's poll timer cannot add a line.
    QCOMPARE(pluginCalls().mid(before),
             (QStringList{QStringLiteral("showOrganizationWindow %1 %2").arg(handle->x() + button->x()).arg(25),
                          QStringLiteral("showSendFileWindow file:///tmp/a.txt")}));
    // Two more with the two drags over the labels above.
    QTRY_COMPARE_WITH_TIMEOUT(postedOperations().count(QStringLiteral("拖拽进入文件传输")), 4, ZelkTestHangMs);
}

// Both labels act as one button: caption and arrow open the send window alike when the button is
// ready and do nothing when it is locked.
void TestTopToolBar::clickOpensTheSendWindow()
{
    auto bar = makeBar();
    ZelkSendFileButton *button = bar->handle()->sendFileButton();
    // Matches the bare name only. A click passes no files, so its log line has nothing after the
    // name, unlike that of a drop.
    auto sendCalls = [this] { return pluginCalls().count(QStringLiteral("showSendFileWindow")); };
    ZelkMessageCapture capture;
    // Locked: the labels take no clicks.
    button->setButtonEnabled(false);
    QTest::mouseClick(button->captionLabel(), Qt::LeftButton);
    // The label reports a click only after a delay, so the test waits twice that time before it
    // takes silence as proof.
    QTest::qWait(ZelkClickLabel::ClickDelayMs * 2);
    QCOMPARE(sendCalls(), 0);
    button->setButtonEnabled(true);
    QTest::mouseClick(button->captionLabel(), Qt::LeftButton);
    // Waiting for the first call before clicking the arrow keeps the two apart, so each click is
    // seen to open the window once.
    QTRY_COMPARE_WITH_TIMEOUT(sendCalls(), 1, ZelkTestHangMs);
    QTest::mouseClick(button->arrowLabel(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(sendCalls(), 2, ZelkTestHangMs);
    // Two records for three clicks: the one on the locked button left none.
    QCOMPARE(capture.texts(QueuedRecordLine).size(), 2);
    // Records of the tests before may still be on their way.
    QTRY_COMPARE_WITH_TIMEOUT(postedOperations().count(QStringLiteral("点击进入文件传输")), 2, ZelkTestHangMs);
}

void TestTopToolBar::popupTileLetsGoOfItsHover_data()
{
    QTest::addColumn<int>("id");
    // Either "escape", "elsewhere" or the text of the menu entry to choose, which is compared with
    // the action texts.
    QTest::addColumn<QString>("close");
    const int menu = ZelkTopToolBarItemFrame::MainMenuItem;
    const int user = ZelkTopToolBarItemFrame::UserItem;
    QTest::newRow("main menu closed with Escape") << menu << QStringLiteral("escape");
    QTest::newRow("main menu closed by a click elsewhere") << menu << QStringLiteral("elsewhere");
    // The entry's window shows under the pointer's way out of the menu.
    QTest::newRow("main menu entry chosen") << menu << QStringLiteral("关于");
    QTest::newRow("user card closed with Escape") << user << QStringLiteral("escape");
    QTest::newRow("user card closed by a click elsewhere") << user << QStringLiteral("elsewhere");
}

// Opens a tile's popup by a real click, moves the pointer into it, closes it in the way the row
// names and checks that the tile is painted plain again. The middle part runs in a timer, because
// the popup may hold the event loop until it closes.
void TestTopToolBar::popupTileLetsGoOfItsHover()
{
    QFETCH(int, id);
    QFETCH(QString, close);
    // Declared before the bar so that it outlives it; the menu's entries need a main window to act
    // on.
    MenuOwner owner;
    auto bar = makeBar();
    QVERIFY(QTest::qWaitForWindowExposed(bar.get()));
    ZelkTopToolBarItemFrame *tile = itemWithId(bar.get(), id);
    QVERIFY(tile && tile->isVisible());
    // The screen shows what the tile last painted: a leave that clears the
    // hover state without a repaint leaves the hover look there.
    PaintedHover painted(tile);
    // The look without hover, taken while the cursor is still parked; the last comparison is made
    // against it.
    const QImage plain = tile->grab().toImage();
    const QPoint middle = tile->mapTo(bar.get(), tile->rect().center());
    QCursor::setPos(bar->mapToGlobal(middle));
    QTRY_VERIFY_WITH_TIMEOUT(tile->underMouse(), ZelkTestHangMs);
    QTRY_VERIFY_WITH_TIMEOUT(painted.lastPaintHovered(), ZelkTestHangMs);
    // Makes sure that the hover look differs at all; if it did not, the comparison at the end
    // would prove nothing.
    QVERIFY2(tile->grab().toImage() != plain, "the tile shows no hover look under the pointer");

    // The popup the click opens (menu or card); the pointer goes down into
    // it, and once the window system has told the bar the pointer left, the
    // popup closes: by a key, a click past it or a click on a menu entry.
    QStringList menus;
    bool left = false;
    QTimer watch;
    watch.setInterval(10);
    connect(&watch, &QTimer::timeout, this, [&] {
        QWidget *menu = QApplication::activePopupWidget();
        // The popup may not be open yet; the timer keeps running and looks again 10 ms later.
        if (!menu || !menu->isVisible())
            return;
        // Stopped before anything else, as the wait further down runs the event loop and would let
        // this timer call the lambda again while it is still at work.
        watch.stop();
        QStringList texts;
        QAction *entry = nullptr;
        for (QAction *action : menu->actions()) {
            texts << action->text();
            if (action->text() == close)
                entry = action;
        }
        // The user card is no menu, so its window title is noted in place of its entries.
        menus << (qobject_cast<QMenu *>(menu) ? texts.join(QLatin1Char('|')) : menu->windowTitle());
        const auto *asMenu = qobject_cast<QMenu *>(menu);
        // The pointer goes to the entry to be chosen, or to the middle of the popup when it will
        // be closed in another way.
        const QPoint inMenu = entry && asMenu ? asMenu->actionGeometry(entry).center() : menu->rect().center();
        QCursor::setPos(menu->mapToGlobal(inMenu));
        // Closing must wait until the tile has lost the pointer; otherwise the test would not
        // cover a leave that comes while the popup is open.
        left = QTest::qWaitFor([tile] { return !tile->underMouse(); }, ZelkTestHangMs);
        if (entry) {
            QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, Qt::NoModifier, inMenu);
            return;
        }
        // Beyond the right edge: in a popup 120 wide the middle is x 59, and 59 + 160 = 219 lies
        // well past its last column, 119.
        const QPoint away = inMenu + QPoint(menu->width() + 40, 0);
        QCursor::setPos(menu->mapToGlobal(away));
        // An open popup grabs the mouse, so a click elsewhere still reaches the popup's window,
        // with a position outside its area.
        if (close == QLatin1String("elsewhere"))
            QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, Qt::NoModifier, away);
        else
            QTest::keyClick(menu, Qt::Key_Escape);
    });
    watch.start();
    // If the popup runs its own event loop, the timer does all its work inside this call; if not,
    // the waits that follow give it the time.
    QTest::mouseClick(bar->windowHandle(), Qt::LeftButton, Qt::NoModifier, middle);
    QTRY_COMPARE_WITH_TIMEOUT(menus.size(), 1, ZelkTestHangMs);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activePopupWidget(), ZelkTestHangMs);
    QVERIFY2(!menus.first().isEmpty(), "the popup had no entries or title");
    QVERIFY2(left, "the bar never heard that the pointer went into the popup");

    // The pointer is off the tile: it is drawn as before the hover.
    QVERIFY(!tile->rect().contains(tile->mapFromGlobal(QCursor::pos())));
    QVERIFY(!tile->underMouse());
    // Before any grab: a grab paints the tile too, though not on the screen.
    QTRY_VERIFY2_WITH_TIMEOUT(!painted.lastPaintHovered(), "the tile was last painted with its hover look", 2000);
    // Compares what the tile would paint now, while the check before it looks at what was last
    // painted on the screen. Both must be plain.
    QCOMPARE(tile->grab().toImage(), plain);
    keepPicture(bar.get(), QStringLiteral("toolbar-after-popup-%1.png").arg(id));
    if (close == QLatin1String("关于")) {
        QWidget *about = nullptr;
        // The box is found by its title among the visible top-level windows, and closed so that it
        // does not stay open for later tests.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->windowTitle() == QStringLiteral("关于TorvanZelk"))
                about = w;
        }
        QVERIFY2(about, "关于 opened no about box");
        about->close();
    }
}

// The class with Q_OBJECT stands in this source file and not in a header, so moc's output has to
// be included after it, at the end.
ZELK_TEST_GUI_MAIN(TestTopToolBar)
#include "tst_toptoolbar.moc"
