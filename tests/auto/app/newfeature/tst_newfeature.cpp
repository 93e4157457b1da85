/*
 * Checks the picture tour dialog against pictures generated for each test. A TourWorld writes them
 * into a temporary application folder and announces that folder through an environment variable;
 * it must exist before the dialog, which takes its size, pages and dots from the pictures while
 * being built. The tests then send enter events to the dots and follow the slide from page to
 * page, or release a mouse button on the close mark.
 */
#include "App/Settings/Tour/VekCloseLabel.h"
#include "App/Settings/Tour/VekNewFeatureDialog.h"
#include "App/Settings/Tour/VekNewFeatureLabel.h"
#include "ZelkTestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QImage>
#include <QtTest>

namespace {

const QSize kDialog(300, 200);
// The two widths differ so that the size of a dot alone tells which of its pictures it shows.
const QSize kDotOn(20, 12);
const QSize kDotOff(12, 12);

// Pictures of a tour in a fresh application folder: the backdrop and, for
// each number, the page and its two dot pictures.
struct TourWorld
{
    ZelkTestEnvironment env;
    QString folder;

    explicit TourWorld(const QList<int> &numbers)
    {
        const QString appDir = env.path(QStringLiteral("Core/Bin"));
        folder = appDir + QStringLiteral("/Skin/NewFeature/");
        // QImage::save() does not create folders, so the path has to exist before the first
        // picture is saved.
        QDir().mkpath(folder);
        env.setEnv("ZELK_APP_DIR", appDir.toUtf8());
        save(QStringLiteral("back.png"), kDialog, Qt::white);
        for (int n : numbers) {
            // The red part is 40 * n: 0, 40 and 80 for pages 0, 1 and 2. It stays within the
            // colour range up to number 6.
            save(QStringLiteral("NewFeature_%1.png").arg(n), kDialog, QColor(40 * n, 100, 200));
            save(QStringLiteral("NewFeature_%1_on.png").arg(n), kDotOn, Qt::blue);
            save(QStringLiteral("NewFeature_%1_off.png").arg(n), kDotOff, Qt::gray);
        }
    }

    void save(const QString &name, const QSize &size, const QColor &colour) const
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        QVERIFY(image.save(folder + name));
    }
};

// Delivers the event directly, without moving the pointer. sendEvent() returns after the widget
// has handled it, so the effect can be checked on the next line.
void enter(QWidget *widget)
{
    QEvent event(QEvent::Enter);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class TestNewFeature : public QObject
{
    Q_OBJECT

private slots:
    void pagesAndDotsFollowThePictures_data();
    void pagesAndDotsFollowThePictures();
    void enteringADotSlidesToItsPage();
    void enterDuringSwitchIsIgnored();
    void enterOnCurrentDotDoesNothing();
    void releaseOnCloseMarkCloses_data();
    void releaseOnCloseMarkCloses();
    void withoutPicturesOnlyBackdrop();
};

void TestNewFeature::pagesAndDotsFollowThePictures_data()
{
    QTest::addColumn<QList<int>>("numbers");
    QTest::newRow("0 1 2") << QList<int>{0, 1, 2};
    // With number 2 absent, the third dot has index 2 but the name NewFeature_3: the index counts
    // positions, the name keeps the number of the file.
    QTest::newRow("0 1 3, no 2") << QList<int>{0, 1, 3};
    QTest::newRow("single page") << QList<int>{0};
}

void TestNewFeature::pagesAndDotsFollowThePictures()
{
    QFETCH(QList<int>, numbers);
    TourWorld world(numbers);
    VekNewFeatureDialog dialog;

    QCOMPARE(dialog.size(), kDialog);
    QCOMPARE(dialog.pages().size(), numbers.size());
    QCOMPARE(dialog.dots().size(), numbers.size());
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    // The first dot starts at x = 20 and the others follow in steps of 12, at 32 and 44, with y =
    // 200 - 12 = 188. The first dot is 20 wide while it is on, yet this does not push the second
    // one along.
    int x = 20;
    for (int i = 0; i < numbers.size(); ++i) {
        VekNewFeatureLabel *dot = dialog.dots().at(i);
        QCOMPARE(dot->property("index").toInt(), i);
        QCOMPARE(dot->name(), world.folder + QStringLiteral("NewFeature_%1").arg(numbers.at(i)));
        QCOMPARE(dot->size(), i == 0 ? kDotOn : kDotOff);
        // Side by side along the bottom edge, without a gap, placed by
        // their "off" pictures.
        QCOMPARE(dot->pos(), QPoint(x, kDialog.height() - kDotOff.height()));
        x += kDotOff.width();
        // isHidden() instead of isVisible(), since the dialog is not shown here and isVisible()
        // would be false for the first page too.
        QCOMPARE(dialog.pages().at(i)->isHidden(), i != 0);
    }
    auto *close = dialog.findChild<VekCloseLabel *>();
    QVERIFY(close);
    QVERIFY(!close->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(close->pos(), QPoint(kDialog.width() - close->width(), 1));
}

void TestNewFeature::enteringADotSlidesToItsPage()
{
    TourWorld world({0, 1, 2});
    VekNewFeatureDialog dialog;
    dialog.show();
    const auto pages = dialog.pages();
    const auto dots = dialog.dots();

    // The current page and the dot pictures change as soon as the slide starts; the final geometry
    // is there only when it has ended. The checks before and after the wait are split accordingly.
    enter(dots.at(2));
    QVERIFY(dialog.isAnimating());
    QCOMPARE(dialog.currentPage(), 2);
    QVERIFY(pages.at(2)->isVisible());
    QCOMPARE(dots.at(0)->size(), kDotOff);
    QCOMPARE(dots.at(2)->size(), kDotOn);
    // Runs the event loop while it waits, which the animation needs to advance.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isAnimating(), ZelkTestHangMs);
    QCOMPARE(pages.at(2)->geometry(), dialog.rect());
    QVERIFY(pages.at(0)->isHidden());
    // Forwards: the page that left went out to the left.
    QCOMPARE(pages.at(0)->geometry(), QRect(-kDialog.width(), 0, kDialog.width(), kDialog.height()));

    // From page 2 to page 1 the direction turns: the leaving page ends at x = 300, where the
    // forward slide left page 0 at x = -300.
    enter(dots.at(1));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isAnimating(), ZelkTestHangMs);
    QCOMPARE(dialog.currentPage(), 1);
    QCOMPARE(pages.at(1)->geometry(), dialog.rect());
    QVERIFY(pages.at(2)->isHidden());
    // Backwards: out to the right.
    QCOMPARE(pages.at(2)->geometry(), QRect(kDialog.width(), 0, kDialog.width(), kDialog.height()));
}

void TestNewFeature::enterDuringSwitchIsIgnored()
{
    TourWorld world({0, 1, 2});
    VekNewFeatureDialog dialog;
    dialog.show();
    const auto dots = dialog.dots();

    enter(dots.at(2));
    QVERIFY(dialog.isAnimating());
    // The slide from page 0 to page 2 is still running. This event is dropped, not kept for later:
    // after the slide page 1 is still hidden.
    enter(dots.at(1));
    QCOMPARE(dialog.currentPage(), 2);
    QCOMPARE(dots.at(1)->size(), kDotOff);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isAnimating(), ZelkTestHangMs);
    QVERIFY(dialog.pages().at(1)->isHidden());
    QCOMPARE(dialog.pages().at(2)->geometry(), dialog.rect());
}

void TestNewFeature::enterOnCurrentDotDoesNothing()
{
    TourWorld world({0, 1});
    VekNewFeatureDialog dialog;
    enter(dialog.dots().at(0));
    QVERIFY(!dialog.isAnimating());
    QCOMPARE(dialog.currentPage(), 0);
    QVERIFY(dialog.pages().at(1)->isHidden());
}

void TestNewFeature::releaseOnCloseMarkCloses_data()
{
    QTest::addColumn<int>("button");
    QTest::newRow("left") << int(Qt::LeftButton);
    QTest::newRow("right") << int(Qt::RightButton);
}

void TestNewFeature::releaseOnCloseMarkCloses()
{
    QFETCH(int, button);
    TourWorld world({0, 1});
    VekNewFeatureDialog dialog;
    dialog.show();
    // The window has to be on screen first, otherwise the final check would hold without any
    // closing.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *close = dialog.findChild<VekCloseLabel *>();
    QVERIFY(close);
    // A release without a press before it is enough, and the right button works like the left one.
    QTest::mouseRelease(close, Qt::MouseButton(button), Qt::NoModifier, QPoint(2, 2));
    QVERIFY(!dialog.isVisible());
}

void TestNewFeature::withoutPicturesOnlyBackdrop()
{
    // An empty list saves only back.png. The dialog still takes its 300 x 200 size from it and has
    // a close mark, so it can be left without any page.
    TourWorld world({});
    VekNewFeatureDialog dialog;
    QCOMPARE(dialog.size(), kDialog);
    QVERIFY(dialog.pages().isEmpty());
    QVERIFY(dialog.dots().isEmpty());
    QVERIFY(dialog.findChild<VekCloseLabel *>());
}

ZELK_TEST_GUI_MAIN(TestNewFeature)
#include "tst_newfeature.moc"
