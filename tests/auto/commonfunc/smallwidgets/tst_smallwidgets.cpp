/*
 * Checks a rotating image, a message popup, a text edit with a hint and a number badge by what
 * they show on screen. The rotation tests write plain coloured squares to a temporary folder and
 * recognise the drawn frame by the colour of one grabbed pixel. The message centre is fed through
 * static calls, and its popup is then looked up among the top-level widgets of the application.
 * The hint test moves the focus between two fields of one window, and the badge test reads both
 * the style sheet and the drawn pixels.
 */
#include "CommonFunc/ZelkMessageCenter.h"
#include "CommonFunc/ZelkNewHintLabel.h"
#include "CommonFunc/ZelkRotateWidget.h"
#include "ZelkMessageCapture.h"
#include "ZelkTestEnvironment.h"
#include "CommonFunc/ZelkTextEdit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Frame i is a plain square of its own colour, so a grab tells which frame
// was drawn.
QColor frameColour(int i)
{
    // Both hue and brightness change with i: frame 0 has hue 0 and value 100, frame 12 has hue 324
    // and value 220. The value passes the limit of 255 from i = 16 on, so this serves up to 16
    // frames.
    return QColor::fromHsv((i * 27) % 360, 200, 100 + i * 10);
}

QString writeFrames(const QTemporaryDir &dir, int count)
{
    // The returned prefix is what ZelkRotateWidget takes; the index and ".png" complete it, as in
    // jiaodu_0.png.
    const QString prefix = dir.path() + QStringLiteral("/jiaodu_");
    for (int i = 0; i < count; ++i) {
        QImage image(24, 24, QImage::Format_ARGB32);
        image.fill(frameColour(i));
        image.save(prefix + QString::number(i) + QStringLiteral(".png"));
    }
    return prefix;
}

int frameShown(QWidget *widget, int count)
{
    // The comparison is exact, so the widget must have the frames' own size of 24 x 24 and draw
    // them unblended. A result of -1 means that no frame colour was found, for example on an empty
    // widget.
    const QRgb c = widget->grab().toImage().pixel(10, 10);
    for (int i = 0; i < count; ++i) {
        if (c == frameColour(i).rgb())
            return i;
    }
    return -1;
}

// Returns null while no such popup exists, so a message has to be inserted or the centre shown
// before the result is used.
QWidget *messageCentrePopup()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("ZelkMessageCenter"))
            return w;
    }
    return nullptr;
}

} // namespace

class TestSmallWidgets : public QObject
{
    Q_OBJECT
private slots:
    void rotateCyclesWithoutStillImage();
    void rotateWithTooFewImages_data();
    void rotateWithTooFewImages();
    void rotateFallbackFps();
    void messageCentreKeepsLastThree();
    void messageCentreTypes();
    void messageCentreShowsAndHides();
    void textEditHint();
    void badge_data();
    void badge();
};

void TestSmallWidgets::rotateCyclesWithoutStillImage()
{
    QTemporaryDir dir;
    const QString prefix = writeFrames(dir, 13);
    ZelkRotateWidget widget(prefix, 13);
    widget.resize(24, 24);
    QCOMPARE(frameShown(&widget, 13), 0);
    widget.setFps(100);
    widget.startRotate();
    QSet<int> seen;
    for (int tick = 0; tick < 30; ++tick) {
        // The tick is called by hand, so the result does not hang on timer speed. Thirty ticks go
        // round the 12 moving frames two and a half times, which covers the step from frame 12
        // back to 1; frame 0 is the still image and must not appear while rotating.
        widget.slotUpdateUi();
        const int frame = frameShown(&widget, 13);
        QVERIFY2(frame >= 1 && frame <= 12, qPrintable(QString::number(frame)));
        seen.insert(frame);
    }
    QCOMPARE(seen.size(), 12);
    widget.stopRotate();
    QCOMPARE(frameShown(&widget, 13), 0);
}

void TestSmallWidgets::rotateWithTooFewImages_data()
{
    QTest::addColumn<int>("frameCount");
    QTest::newRow("still image only") << 1;
    QTest::newRow("none") << 0;
    QTest::newRow("negative") << -3;
}

void TestSmallWidgets::rotateWithTooFewImages()
{
    QFETCH(int, frameCount);
    QTemporaryDir dir;
    // One image is written whatever the row says, so the still image is there to be shown even for
    // a count of 0 or -3.
    const QString prefix = writeFrames(dir, 1);
    ZelkRotateWidget widget(prefix, frameCount);
    widget.resize(24, 24);
    widget.startRotate();
    for (int tick = 0; tick < 3; ++tick) {
        widget.slotUpdateUi();
        QCOMPARE(frameShown(&widget, 1), 0);
    }
    widget.stopRotate();
    QCOMPARE(frameShown(&widget, 1), 0);
}

void TestSmallWidgets::rotateFallbackFps()
{
    ZelkRotateWidget widget(QStringLiteral("/nonexistent/frame_"), 13);
    QCOMPARE(widget.fps(), 9);
    widget.startRotate();
    auto *timer = widget.findChild<QTimer *>();
    QVERIFY(timer);
    // One second divided by the rate in whole milliseconds: 1000 / 9 gives 111. Further down, a
    // rate of 0 falls back to 18, and 1000 / 18 gives 55.
    QCOMPARE(timer->interval(), 111);
    widget.setFps(0);
    widget.startRotate();
    QCOMPARE(timer->interval(), 55);
    QCOMPARE(widget.fps(), 18);
    QVERIFY(timer->isActive());
    widget.stopRotate();
    QVERIFY(!timer->isActive());
    // Missing images draw nothing and do not fail.
    QVERIFY(!widget.grab().isNull());
}

void TestSmallWidgets::messageCentreKeepsLastThree()
{
    for (int i = 1; i <= 4; ++i)
        ZelkMessageCenter::insertMsg(QStringLiteral("消息%1").arg(i), msgWarning);
    QWidget *popup = messageCentrePopup();
    QVERIFY(popup);
    QCOMPARE(popup->size(), QSize(380, 139));
    auto *table = popup->findChild<QTableWidget *>();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 3);
    // Four messages went into a table that keeps three, so the first is gone and row 0 holds
    // number 2, row 2 number 4.
    for (int row = 0; row < 3; ++row)
        QCOMPARE(table->item(row, 2)->text(), QStringLiteral("消息%1").arg(row + 2));
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("时间"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("类型"));
    QCOMPARE(table->horizontalHeaderItem(2)->text(), QStringLiteral("事件"));
    QCOMPARE(table->columnWidth(1), 50);
    QVERIFY(QDateTime::fromString(table->item(2, 0)->text(), QStringLiteral("yyyy-MM-dd hh:mm:ss")).isValid());
    // Placed from the work area's own right and bottom edges.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() and bottom() are one less than the real edge, hence the + 1. On a 1920 x 1080
    // area at the origin the popup stands at x = 1920 - 380 - 20 = 1520 and y = 1080 - 139 - 50 =
    // 891.
    QCOMPARE(popup->pos(), QPoint(area.right() + 1 - 380 - 20, area.bottom() + 1 - 139 - 50));
}

void TestSmallWidgets::messageCentreTypes()
{
    // The numbers are cast to msgType so that values such as -1 can be tried too: 1 reads as an
    // error, the others here as a warning.
    const QList<QPair<int, QString>> cases = {
        {0, QStringLiteral("警告")}, {2, QStringLiteral("警告")}, {-1, QStringLiteral("警告")}, {1, QStringLiteral("错误")}};
    for (const auto &c : cases) {
        ZelkMessageCenter::insertMsg(QStringLiteral("t"), msgType(c.first));
        auto *table = messageCentrePopup()->findChild<QTableWidget *>();
        QCOMPARE(table->item(table->rowCount() - 1, 1)->text(), c.second);
    }
}

void TestSmallWidgets::messageCentreShowsAndHides()
{
    ZelkMessageCenter::postMessageToCenter(QStringLiteral("nothing"), msgError);
    ZelkMessageCenter *centre = ZelkMessageCenter::getInstance();
    QVERIFY(centre);
    centre->showMsgCenter(QStringLiteral("unused"));
    QWidget *popup = messageCentrePopup();
    QVERIFY(popup->isVisible());
    QVERIFY(popup->windowFlags() & Qt::WindowStaysOnTopHint);
    auto *table = popup->findChild<QTableWidget *>();
    // The newest row carries a fixed text, neither the posted "nothing" nor the "unused" argument,
    // and it is a warning although an error was posted.
    QCOMPARE(table->item(table->rowCount() - 1, 2)->text(), QStringLiteral("mc_event"));
    QCOMPARE(table->item(table->rowCount() - 1, 1)->text(), QStringLiteral("警告"));
    QTRY_VERIFY_WITH_TIMEOUT(!popup->isVisible(), ZelkTestHangMs);
}

void TestSmallWidgets::textEditHint()
{
    QWidget window;
    auto *edit = new ZelkTextEdit(&window);
    auto *other = new QLineEdit(&window);
    edit->SetSimpleQss();
    // The other field takes the focus before the window is shown; otherwise the edit could start
    // focused and its hint would already be cleared.
    other->setFocus();
    QVERIFY(edit->styleSheet().contains(QLatin1String(".ZelkTextEdit[focus='true'] { color:rgb(65, 65,65);}")));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(edit->toPlainText(), QStringLiteral("说点什么吧（可选）"));
    QCOMPARE(edit->getText(), QString());

    QSignalSpy in(edit, &ZelkTextEdit::sigFocusIn);
    QSignalSpy out(edit, &ZelkTextEdit::sigFocusOut);
    edit->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), ZelkTestHangMs);
    QCOMPARE(in.count(), 1);
    QCOMPARE(edit->toPlainText(), QString());
    QTest::keyClicks(edit, QStringLiteral("hello"));
    QCOMPARE(edit->getText(), QStringLiteral("hello"));
    // Typing exactly the hint reads as nothing typed.
    edit->clear();
    // Chinese text arrives from the input method as a commit string.
    QInputMethodEvent typed;
    typed.setCommitString(QStringLiteral("说点什么吧（可选）"));
    QApplication::sendEvent(edit, &typed);
    QCOMPARE(edit->toPlainText(), QStringLiteral("说点什么吧（可选）"));
    QCOMPARE(edit->getText(), QString());
    edit->clear();
    other->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(other->hasFocus(), ZelkTestHangMs);
    // The edit was emptied before it lost the focus, so the hint comes back.
    QCOMPARE(out.count(), 1);
    QCOMPARE(edit->toPlainText(), QStringLiteral("说点什么吧（可选）"));

    edit->SetDefaultText(QStringLiteral("备注"));
    QCOMPARE(edit->toPlainText(), QStringLiteral("备注"));
    QCOMPARE(edit->getText(), QString());
}

void TestSmallWidgets::badge_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("shows");
    QTest::newRow("0") << "0" << false;
    QTest::newRow("-1") << "-1" << false;
    QTest::newRow("empty") << "" << false;
    // The text overload compares text, so "00" is shown although its number is 0.
    QTest::newRow("00") << "00" << true;
    QTest::newRow("12") << "12" << true;
}

void TestSmallWidgets::badge()
{
    QFETCH(QString, number);
    QFETCH(bool, shows);
    ZelkNewHintLabel badge;
    QCOMPARE(badge.size(), QSize(20, 20));
    ZelkMessageCapture log;
    // Starts from a visible badge, so the hidden rows also prove that the old text and the red
    // colour are taken away.
    badge.slotSetNumber(QStringLiteral("5"));
    badge.slotSetNumber(number);
    QCOMPARE(badge.text(), shows ? number : QString());
    QCOMPARE(badge.styleSheet().contains(QLatin1String("255, 0, 0, 100%)")), shows);
    // The sheet's colour is read as written: a red disc, or nothing.
    const QImage drawn = badge.grab().toImage();
    QCOMPARE(log.texts(QStringLiteral("parse")), QStringList());
    if (shows) {
        QVERIFY(badge.styleSheet().contains(QLatin1String("border-radius:10px;")));
        QVERIFY(badge.isVisible());
        // This point lies 7 pixels left of the centre (10, 10), inside the radius of 10. The
        // bounds leave room for slight colour differences.
        const QRgb inside = drawn.pixel(3, 10);
        QVERIFY2(qRed(inside) > 200 && qGreen(inside) < 80 && qBlue(inside) < 80, qPrintable(QColor(inside).name()));
    }
    // The integer overload goes by value: "00" and the empty text both become 0 and hide the
    // badge, while 12 shows "12".
    badge.slotSetNumber(number.toInt());
    QCOMPARE(badge.text(), number.toInt() > 0 ? QString::number(number.toInt()) : QString());
}

ZELK_TEST_GUI_MAIN(TestSmallWidgets)
#include "tst_smallwidgets.moc"
