/*
 * Opens real windows and compares where they end up, what title they carry and how their buttons
 * are painted. The placement arithmetic is tested alone with fixed rectangles through place(); the
 * other placement tests mostly just show a window and read its position, with expected values
 * taken from the screen's available area. The look is applied to the application once, before the
 * other tests, and stays in force for all of them. Windows live only as long as their test, which
 * matters because windows open at the same time shift each other's position.
 */
#include "Controls/TvCustomDlgTitle.h"
#include "Controls/ZelkLook.h"
#include "Controls/ZelkWindowPlacement.h"

#include "ZelkTestEnvironment.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <memory>

// Where windows open and the one look, on the offscreen platform's screen.
class TestWindowPlacement : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot by name before all the others, so the application's look is in place
    // when the first window is shown.
    void initTestCase();
    void place_data();
    void place();
    void dialogCentresOnItsParent();
    void windowsCentreOnTheWorkAreaAndCascade();
    void explicitPlacesAndPopupsAreKept();
    void windowsOpenAfterTheMainWindowWent();
    void titleComesFromTheTitleBar();
    void plainButtonsAreNotStockGrey();

private:
    static bool waitShown(QWidget *w) { return QTest::qWaitForWindowExposed(w, 5000); }
    QRect area() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

void TestWindowPlacement::initTestCase()
{
    ZelkLook::applyToApplication();
    ZelkLook::applyToApplication(); // a second module of the process
    // The second call must leave the style sheet as it was: a rule appended twice would make this
    // count 2.
    QCOMPARE(qApp->styleSheet().count(QStringLiteral("QSizeGrip")), 1);
}

void TestWindowPlacement::place_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("parent");
    QTest::addColumn<int>("cascade");
    QTest::addColumn<QPoint>("expected");
    const int step = ZelkWindowPlacement::CascadeStep;
    // The area's centre is (100 + 1000, 50 + 400) = (1100, 450); less half the frame, (200, 150),
    // that gives (900, 300).
    QTest::newRow("centred on the work area") << QSize(400, 300) << QRect() << 0 << QPoint(1000 - 200 + 100, 400 - 150 + 50);
    // The parent's centre is (500, 350); less half the frame, (100, 50), that gives (400, 300).
    QTest::newRow("centred on the parent") << QSize(200, 100) << QRect(200, 150, 600, 400) << 0 << QPoint(400, 300);
    QTest::newRow("second of its kind") << QSize(400, 300) << QRect() << 1
                                        << QPoint(900 + step, 300 + step);
    // Centring gives (1600, 650). The right edge at 2000 is within 2100, so x stays; the bottom
    // would be 950, past 850, so y moves up to 550.
    QTest::newRow("parent at the edge: kept inside")
        << QSize(400, 300) << QRect(1700, 700, 200, 200) << 0 << QPoint(1600, 850 - 300);
    // Centring would give (-400, -50). A frame that cannot fit is pinned to the area's top-left,
    // which keeps its title bar reachable.
    QTest::newRow("larger than the area: its top-left")
        << QSize(3000, 1000) << QRect() << 0 << QPoint(100, 50);
}

void TestWindowPlacement::place()
{
    QFETCH(QSize, frame);
    QFETCH(QRect, parent);
    QFETCH(int, cascade);
    QFETCH(QPoint, expected);
    // A work area of 2000 x 800 at (100, 50), as below a top panel.
    QCOMPARE(ZelkWindowPlacement::place(frame, parent, QRect(100, 50, 2000, 800), cascade), expected);
}

void TestWindowPlacement::dialogCentresOnItsParent()
{
    QWidget owner;
    // The owner is set near the corner, so that centring on it can be told from centring on the
    // work area. Both windows have even sizes, so the two centres match exactly, without a
    // tolerance.
    owner.setGeometry(area().left() + 40, area().top() + 30, 600, 420);
    owner.show();
    QVERIFY(waitShown(&owner));
    QDialog dialog(&owner);
    dialog.resize(300, 200);
    dialog.show();
    QVERIFY(waitShown(&dialog));
    QCOMPARE(dialog.frameGeometry().center(), owner.frameGeometry().center());
}

void TestWindowPlacement::windowsCentreOnTheWorkAreaAndCascade()
{
    QWidget first;
    first.resize(320, 240);
    first.show();
    QVERIFY(waitShown(&first));
    QVERIFY(first.pos() != QPoint(0, 0));
    // One pixel of difference is allowed, because QRect::center() rounds when a side has an even
    // length.
    QVERIFY(qAbs(first.frameGeometry().center().x() - area().center().x()) <= 1);
    QVERIFY(qAbs(first.frameGeometry().center().y() - area().center().y()) <= 1);

    // The first window is still open and has the same size, so the second must step aside rather
    // than cover it exactly.
    QWidget second;
    second.resize(320, 240);
    second.show();
    QVERIFY(waitShown(&second));
    const int step = ZelkWindowPlacement::CascadeStep;
    QCOMPARE(second.pos(), first.pos() + QPoint(step, step));

    // Asked for again: the window stays where it is and comes forward.
    first.hide();
    ZelkWindowPlacement::bringToFront(&first);
    QVERIFY(waitShown(&first));
    QVERIFY(first.isVisible());
    // The second window has not moved, so this works out to the first one's old position. Had
    // showing it again counted as a new opening, it would have been centred or cascaded anew.
    QCOMPARE(first.pos(), second.pos() - QPoint(step, step));
}

void TestWindowPlacement::explicitPlacesAndPopupsAreKept()
{
    QWidget placed;
    placed.resize(200, 100);
    // An unplaced window also reports (0, 0), so the position alone cannot show the intent; it is
    // the move() call that must be respected.
    placed.move(0, 0); // a window whose own code puts it in the corner
    placed.show();
    QVERIFY(waitShown(&placed));
    QCOMPARE(placed.pos(), QPoint(0, 0));

    // No move() here: the popup is left alone because of its window type.
    QWidget popup(nullptr, Qt::Popup);
    popup.resize(100, 50);
    popup.show();
    QVERIFY(waitShown(&popup));
    // Left where its owner puts it (near the corner), not centred.
    QVERIFY(popup.geometry().left() < 10 && popup.geometry().top() < 10);
    popup.close();
}

void TestWindowPlacement::windowsOpenAfterTheMainWindowWent()
{
    // Between two passes of the sign-in loop the main window is deleted and
    // the sign-in window opens before the next one exists.
    auto main = std::make_unique<QWidget>();
    main->resize(200, 100);
    main->show();
    QVERIFY(waitShown(main.get()));
    ZelkWindowPlacement::setMainWindow(main.get());
    QCOMPARE(ZelkWindowPlacement::workArea(), area());
    // Deletes the window that was set as the main one; workArea() must then fall back to the
    // screen and not use the old pointer.
    main.reset();
    QCOMPARE(ZelkWindowPlacement::workArea(), area());
    QWidget next;
    next.resize(320, 240);
    next.show();
    QVERIFY(waitShown(&next));
    QVERIFY(qAbs(next.frameGeometry().center().x() - area().center().x()) <= 1);

    // A window set after another keeps its place when the other goes.
    auto old = std::make_unique<QWidget>();
    auto current = std::make_unique<QWidget>();
    ZelkWindowPlacement::setMainWindow(old.get());
    ZelkWindowPlacement::setMainWindow(current.get());
    // The older window goes after its successor was set, so its cleanup must not clear an entry
    // that now names the other window.
    old.reset();
    QCOMPARE(qApp->property("zelkMainWindow").value<QObject *>(), current.get());
    current.reset();
    QVERIFY(!qApp->property("zelkMainWindow").value<QObject *>());
}

void TestWindowPlacement::titleComesFromTheTitleBar()
{
    QWidget form;
    form.setWindowTitle(QStringLiteral("Form"));
    form.resize(300, 200);
    auto *title = new TvCustomDlgTitle(&form);
    // The leading spaces only indent the text in the title bar; the window title is expected
    // without them. "Form", the default title from Qt Designer, gives way to this text.
    title->setTitleText(QStringLiteral("  意见反馈"));
    form.show();
    QVERIFY(waitShown(&form));
    QCOMPARE(form.windowTitle(), QStringLiteral("意见反馈"));

    QWidget named;
    // A title that is not the default wins over the title bar's text.
    named.setWindowTitle(QStringLiteral("系统设置"));
    (new TvCustomDlgTitle(&named))->setTitleText(QStringLiteral("other"));
    named.show();
    QVERIFY(waitShown(&named));
    QCOMPARE(named.windowTitle(), QStringLiteral("系统设置"));
}

void TestWindowPlacement::plainButtonsAreNotStockGrey()
{
    QWidget form;
    auto *plain = new QPushButton(QStringLiteral("取消"), &form);
    auto *main = new QPushButton(QStringLiteral("确定"), &form);
    // The default button is expected in the accent colour, the other one in white.
    main->setDefault(true);
    plain->setGeometry(10, 10, 100, 30);
    main->setGeometry(120, 10, 100, 30);
    form.resize(240, 60);
    form.show();
    QVERIFY(waitShown(&form));
    // The samples are taken 6 pixels in from each button's left edge (10 + 6 and 120 + 6) and at
    // half height, 10 + 15 = 25.
    const QImage image = form.grab().toImage();
    // Beside the texts, inside the borders.
    QCOMPARE(image.pixelColor(16, 25).rgb(), QColor(Qt::white).rgb());
    QCOMPARE(image.pixelColor(126, 25).rgb(), ZelkLook::accent().rgb());
}

ZELK_TEST_GUI_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
