/*
 * Drives the two title bar widgets with hand-made events and checks dragging, cursors, signals and
 * skins. The event helpers deliver synchronously, so a check can stand on the next line without
 * waiting. Dragging is judged on TitledWindow, a real top-level window whose position tells
 * whether a move took effect. Window positions are reckoned from the screen's work area, and drawn
 * colours are read from grabbed images of the bar.
 */
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "Controls/TvCustomButton.h"
#include "Controls/TvCustomDlgTitle.h"
#include "Controls/TvCustomDlgTitleWidget.h"
#include "Controls/TvSkinPaths.h"
#include "Base/ZelkConstants.h"
#include "ZelkTestEnvironment.h"

namespace {

// As in Qt's own events, held is the state after the event: a press includes its button, a release
// no longer does, and a move passes NoButton as button. The global position is worked out from
// where the widget is at the time of the call.
void mouse(QWidget *w, QEvent::Type type, Qt::MouseButton button, QPoint pos, Qt::MouseButtons held)
{
    // sendEvent returns after the handler has run and does not take ownership, so the event can
    // live on the stack.
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void plain(QWidget *w, QEvent::Type type)
{
    QEvent e(type);
    QApplication::sendEvent(w, &e);
}

QRect workArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// A 300 x 200 window with a title bar at its top, placed at start.
struct TitledWindow
{
    explicit TitledWindow(QPoint start)
    {
        // Without a frame, pos() and the top left of the contents are the same point, so a
        // position can be compared directly with the one asked for.
        window.setWindowFlags(Qt::FramelessWindowHint);
        window.setFixedSize(300, 200);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        title = new TvCustomDlgTitleWidget(&window);
        layout->addWidget(title);
        // The stretch takes the height the bar leaves over and keeps the bar at the top; with zero
        // margins, bar and window share the same local coordinates.
        layout->addStretch();
        window.move(start);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
    // Owned by window as its child, so it goes away with it.
    TvCustomDlgTitleWidget *title = nullptr;
};

} // namespace

// Qt Test runs the private slots in order; a slot ending in _data fills the table first, then its
// namesake runs once for each row.
class TestDlgTitle : public QObject
{
    Q_OBJECT
private slots:
    void construction();
    void dragLimits_data();
    void dragLimits();
    void pressesThatDoNotDrag_data();
    void pressesThatDoNotDrag();
    void cursors_data();
    void cursors();
    void closeAndDoubleClick();
    void skinBackground();
    void flatTitle();
};

void TestDlgTitle::construction()
{
    TvCustomDlgTitleWidget title;
    QCOMPARE(title.height(), 30);
    QCOMPARE(title.minimumHeight(), 30);
    QVERIFY(title.autoFillBackground());
    QVERIFY(title.bottomLine());
    // isHidden() and not isVisible(): the title is never shown here, so isVisible() would be false
    // whether or not the icon label had been hidden.
    QVERIFY(title.iconLabel()->isHidden());
    QCOMPARE(title.titleLabel()->font().family(), QStringLiteral("微软雅黑"));
    QCOMPARE(title.titleLabel()->font().pointSize(), 9);
    QCOMPARE(title.closeButton()->focusPolicy(), Qt::NoFocus);
    title.setTitleIcon(QPixmap(8, 8));
    QVERIFY(!title.iconLabel()->isHidden());
}

void TestDlgTitle::dragLimits_data()
{
    // Targets relative to the work area; the window is 300 wide.
    const QRect area = workArea();
    // One past the last row of the area, unlike QRect::bottom(), which is one less.
    const int bottom = area.y() + area.height();
    QTest::addColumn<QPoint>("target");
    QTest::addColumn<bool>("moves");
    QTest::newRow("inside") << QPoint(area.x() + 150, area.y() + 120) << true;
    QTest::newRow("just above the bottom limit") << QPoint(area.x() + 100, bottom - 21) << true;
    // The limit itself is already refused: the window's top must stay more than 20 pixels above
    // the bottom, so bottom - 21 is the last row that moves.
    QTest::newRow("at the bottom limit") << QPoint(area.x() + 100, bottom - 20) << false;
    QTest::newRow("below the work area") << QPoint(area.x() + 100, bottom + 40) << false;
    QTest::newRow("half out on the left") << QPoint(area.x() - 149, area.y() + 50) << true;
    // With x 150 left of the edge exactly half of the 300 pixels are out, which is refused; at 149
    // there are still 151 inside.
    QTest::newRow("more than half out on the left") << QPoint(area.x() - 150, area.y() + 50) << false;
    QTest::newRow("top is not limited") << QPoint(area.x() + 50, area.y() - 25) << true;
    QTest::newRow("right is not limited") << QPoint(area.x() + area.width() - 10, area.y() + 50) << true;
}

void TestDlgTitle::dragLimits()
{
    QFETCH(QPoint, target);
    QFETCH(bool, moves);
    const QPoint start = workArea().topLeft() + QPoint(100, 100);
    TitledWindow t(start);
    QSignalSpy clicked(t.title, &TvCustomDlgTitleWidget::sigClick);
    const QPoint grip(40, 10);
    mouse(t.title, QEvent::MouseButtonPress, Qt::LeftButton, grip, Qt::LeftButton);
    QVERIFY(t.title->isDragging());
    QCOMPARE(clicked.count(), 1);
    // The window is still at start, so the pointer lands on target + grip and a window that
    // follows it ends at target. For the row "inside" the offset is (50, 20), which puts the local
    // position at (90, 30).
    mouse(t.title, QEvent::MouseMove, Qt::NoButton, grip + (target - start), Qt::LeftButton);
    // A refused target is not clamped to the nearest allowed place: the window stays at start.
    QCOMPARE(t.window.pos(), moves ? target : start);
    mouse(t.title, QEvent::MouseButtonRelease, Qt::LeftButton, grip, Qt::NoButton);
    QVERIFY(!t.title->isDragging());
    // Moving without a held button after the release drags nothing.
    const QPoint now = t.window.pos();
    mouse(t.title, QEvent::MouseMove, Qt::NoButton, grip + QPoint(30, 30), Qt::NoButton);
    QCOMPARE(t.window.pos(), now);
}

void TestDlgTitle::pressesThatDoNotDrag_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("onClose");
    QTest::newRow("right button") << int(Qt::RightButton) << false;
    QTest::newRow("left on the close button") << int(Qt::LeftButton) << true;
}

void TestDlgTitle::pressesThatDoNotDrag()
{
    QFETCH(int, button);
    QFETCH(bool, onClose);
    const QPoint start = workArea().topLeft() + QPoint(100, 100);
    TitledWindow t(start);
    t.title->setSkin(QString(), skinImagePath(ZelkSkinImages::Close), 1);
    // The point two pixels from the right edge tests the close button only if the button takes up
    // room there.
    QVERIFY(t.title->closeButton()->width() > 0);
    QSignalSpy clicked(t.title, &TvCustomDlgTitleWidget::sigClick);
    // The press goes to the title itself, not to the button, so the title has to tell the button's
    // area by position.
    const QPoint at = onClose ? QPoint(t.title->width() - 2, 5) : QPoint(40, 10);
    const auto b = Qt::MouseButton(button);
    mouse(t.title, QEvent::MouseButtonPress, b, at, b);
    QVERIFY(!t.title->isDragging());
    QCOMPARE(clicked.count(), 0);
    // The left button counts as held in both rows, so the window stays put only if a drag needs an
    // accepted press and not just a held button.
    mouse(t.title, QEvent::MouseMove, Qt::NoButton, at + QPoint(-30, 40), b | Qt::LeftButton);
    QCOMPARE(t.window.pos(), start);
}

void TestDlgTitle::cursors_data()
{
    QTest::addColumn<bool>("fixed");
    QTest::newRow("changing") << false;
    QTest::newRow("fixed") << true;
}

void TestDlgTitle::cursors()
{
    QFETCH(bool, fixed);
    TvCustomDlgTitleWidget title;
    title.resize(200, 30);
    // The I-beam is none of the shapes expected below, so a cursor left alone can be told from one
    // that was changed.
    title.setCursor(Qt::IBeamCursor);
    title.setFixedCursor(fixed);
    auto expect = [&](Qt::CursorShape shape) { return fixed ? Qt::IBeamCursor : shape; };
    plain(&title, QEvent::Enter);
    QCOMPARE(title.cursor().shape(), expect(Qt::OpenHandCursor));
    mouse(&title, QEvent::MouseButtonPress, Qt::LeftButton, {5, 5}, Qt::LeftButton);
    QCOMPARE(title.cursor().shape(), expect(Qt::ClosedHandCursor));
    mouse(&title, QEvent::MouseButtonRelease, Qt::LeftButton, {5, 5}, Qt::NoButton);
    // Back to the open hand, not the arrow: no leave event has come yet.
    QCOMPARE(title.cursor().shape(), expect(Qt::OpenHandCursor));
    plain(&title, QEvent::Leave);
    QCOMPARE(title.cursor().shape(), expect(Qt::ArrowCursor));
}

void TestDlgTitle::closeAndDoubleClick()
{
    TitledWindow t(workArea().topLeft() + QPoint(50, 50));
    QSignalSpy closed(t.title, &TvCustomDlgTitleWidget::signalClickClose);
    QSignalSpy dbl(t.title, &TvCustomDlgTitleWidget::signalDblClick);
    QTest::mouseClick(t.title->closeButton(), Qt::LeftButton);
    QCOMPARE(closed.count(), 1);
    // No release comes between the press and the double click, so the double click arrives after a
    // press that starts a drag. Afterwards a move with the button held must leave the window where
    // it is.
    mouse(t.title, QEvent::MouseButtonPress, Qt::LeftButton, {20, 5}, Qt::LeftButton);
    mouse(t.title, QEvent::MouseButtonDblClick, Qt::LeftButton, {20, 5}, Qt::LeftButton);
    mouse(t.title, QEvent::MouseButtonRelease, Qt::LeftButton, {20, 5}, Qt::NoButton);
    QCOMPARE(dbl.count(), 1);
    QVERIFY(!t.title->isDragging());
    const QPoint pos = t.window.pos();
    mouse(t.title, QEvent::MouseMove, Qt::NoButton, {60, 25}, Qt::LeftButton);
    QCOMPARE(t.window.pos(), pos);
}

void TestDlgTitle::skinBackground()
{
    ZelkTestEnvironment env;
    TitledWindow t(workArea().topLeft() + QPoint(50, 50));
    // Narrow image: stretched across the bar through the palette.
    QImage narrow(20, 30, QImage::Format_RGB32);
    narrow.fill(QColor(10, 120, 200));
    const QString narrowPath = env.path("narrow.png");
    QVERIFY(narrow.save(narrowPath));
    t.title->setSkin(narrowPath, QString(), 0);
    QCOMPARE(t.title->backgroundPath(), narrowPath);
    QVERIFY(t.title->styleSheet().isEmpty());
    const QImage shot = t.title->grab().toImage();
    // x is 240 in the 300 wide bar, far beyond the image's own 20 pixels, so its colour there
    // shows that the whole bar is covered.
    QCOMPARE(shot.pixelColor(t.title->width() - 60, 5), QColor(10, 120, 200));

    // A skin file that does not exist leaves the background alone.
    t.title->slotChangeSkin(env.path("missing.png"));
    // An empty path is ignored just as a missing file is.
    t.title->slotChangeSkin(QString());
    QCOMPARE(t.title->backgroundPath(), narrowPath);

    // Wide image: a style sheet with forward slashes.
    const QString wide = skinImagePath(ZelkSkinImages::TitleBackground);
    t.title->slotChangeSkin(wide);
    QCOMPARE(t.title->backgroundPath(), wide);
    QCOMPARE(t.title->styleSheet(), QStringLiteral("TvCustomDlgTitleWidget {background:url(%1);}").arg(wide)
                                        + QStringLiteral("no-repeat center top notransparent;"));
    const QColor sampled = t.title->grab().toImage().pixelColor(t.title->width() / 2, 5);
    // A margin instead of an exact colour, since the sample comes from a picture and not from a
    // plain fill.
    QVERIFY2(sampled.blue() > sampled.red() + 60, qPrintable(sampled.name()));
}

void TestDlgTitle::flatTitle()
{
    QWidget window;
    window.resize(240, 100);
    auto *title = new TvCustomDlgTitle(&window);
    title->resize(240, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    title->setTitleFlag(false);
    QCOMPARE(title->grab().toImage().pixelColor(60, 15), QColor(0x30, 0x91, 0xF2));
    // The shadow line darkens the bottom rows.
    title->setTitleFlag(true);
    // Row 28 of 0 to 29 lies in the shadow; the plain colour's blue is 0xF2, so anything lower
    // means darkened.
    const QColor line = title->grab().toImage().pixelColor(60, 28);
    QVERIFY2(line.blue() < 0xF2, qPrintable(line.name()));
    title->resize(300, 30);
    QVERIFY(title->styleSheet().startsWith(QStringLiteral("TvCustomDlgTitle {background-color:#3091F2;}")));

    // A missing skin picture keeps the flat colour; an existing one replaces
    // it and stays through a resize.
    ZelkTestEnvironment env;
    title->setSkin(env.path("missing.png"), QString(), 0);
    QVERIFY(title->backgroundPath().isEmpty());
    // Row 10 is clear of the shadow line, which is still switched on, so the flat colour must
    // match exactly.
    QCOMPARE(title->grab().toImage().pixelColor(60, 10), QColor(0x30, 0x91, 0xF2));
    QImage picture(20, 30, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));
    QVERIFY(picture.save(env.path("red.png")));
    title->setSkin(env.path("red.png"), QString(), 0);
    title->resize(280, 30);
    QCOMPARE(title->grab().toImage().pixelColor(60, 10), QColor(200, 40, 40));
}

ZELK_TEST_GUI_MAIN(TestDlgTitle)
#include "tst_dlgtitle.moc"
