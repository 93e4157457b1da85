/*
 * Drives dialogs, title bars and picture buttons with synthetic events and checks geometry,
 * cursors, signals and painted pixels. Events go straight to a widget and are handled before the
 * helper returns, so a check can follow at once. Tests build their own widgets and share only the
 * environment object, which supplies the resources and the folder for generated images.
 * Table-driven tests fetch their columns by name, so names and types must agree between a data
 * function and its test.
 */
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "CommonFunc/ZelkBaseDialog.h"
#include "CommonFunc/ZelkBaseDialogNoExit.h"
#include "CommonFunc/ZelkBaseMarkDialog.h"
#include "CommonFunc/ZelkBasicCustomButton.h"
#include "CommonFunc/ZelkClickTitileLabel.h"
#include "CommonFunc/ZelkCustomButton.h"
#include "CommonFunc/ZelkCustomDlgTitleWidget.h"
#include "CommonFunc/ZelkCustomTitleWidget.h"
#include "ZelkTestEnvironment.h"

namespace {

// The area may not start at (0, 0) when a panel takes up an edge, so positions are built from its
// corner and not from zero.
QRect workArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Takes the screen point separately from the local one, so a drag can move the pointer on the
// screen while the point in the widget stays put. For a move, button is Qt::NoButton and held
// tells which button is down.
void mouseAt(QWidget *w, QEvent::Type type, Qt::MouseButton button, QPoint local, QPoint global,
             Qt::MouseButtons held)
{
    QMouseEvent e(type, local, global, button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Derives the screen point from where the widget is now. Once a drag has moved the window, the
// same local point means another screen point.
void mouse(QWidget *w, QEvent::Type type, Qt::MouseButton button, QPoint local, Qt::MouseButtons held)
{
    mouseAt(w, type, button, local, w->mapToGlobal(local), held);
}

void plain(QWidget *w, QEvent::Type type)
{
    QEvent e(type);
    QApplication::sendEvent(w, &e);
}

// Paints the colours side by side as equal frames, so a sampled colour tells which frame a button
// shows. Three frames of 12 x 12 make a 36 x 12 image, with frame 2 starting at x 24.
QString writeStrip(const QString &path, const QList<QColor> &frames, int frameWidth = 10, int height = 8)
{
    // The image starts with undefined pixels; the fills below cover its whole width, so none
    // remain.
    QImage strip(frameWidth * frames.size(), height, QImage::Format_ARGB32);
    QPainter p(&strip);
    for (int i = 0; i < frames.size(); ++i)
        p.fillRect(i * frameWidth, 0, frameWidth, height, frames.at(i));
    p.end();
    strip.save(path);
    return path;
}

// Republishes the setter under public access so that a test can call it directly.
class OutlinePopup : public ZelkBaseMarkDialog
{
public:
    using ZelkBaseMarkDialog::setOutlinesPixmap;
};

} // namespace

class TestBaseDialog : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this once before the other slots, so the resources are in place when the first
    // dialog looks for its images.
    void initTestCase() { m_env.useSourceResources(); }
    void structure();
    void closeEndsExecWithMinusOne();
    void noExitStaysOpen();
    void titleDragClamps_data();
    void titleDragClamps();
    void markDialogFocus();
    void markDialogOutline();
    void customButtonStrip_data();
    void customButtonStrip();
    void customButtonBehaviour();
    void basicButton();
    void titleBars_data();
    void titleBars();
    void titleBarSetters();

private:
    // Lives as long as the test object, so files written by one row remain for the next. Rows with
    // the same frame count rewrite the same strip with the same colours.
    ZelkTestEnvironment m_env;
};

void TestBaseDialog::structure()
{
    ZelkBaseDialog dialog(QSize(420, 260));
    QCOMPARE(dialog.size(), QSize(420, 260));
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("权限设置"));
    // The tests reach the inner widgets through these object names; renaming one in the dialog
    // breaks the lookups here and in the tests below.
    const QStringList names = {"m_pbaseWdgt", "m_pTitleWidget", "m_pContentWidget",
                               "m_pLabelIcon", "m_pLabelTitle", "m_pBtnClose"};
    for (const QString &name : names)
        QVERIFY2(dialog.findChild<QWidget *>(name), qPrintable(name));
    auto *title = dialog.findChild<QWidget *>(QStringLiteral("m_pTitleWidget"));
    QCOMPARE(title->height(), 35);
    QCOMPARE(title->parentWidget()->objectName(), QStringLiteral("m_pbaseWdgt"));
    dialog.SetTitleText(QStringLiteral("发送文件"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("发送文件"));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("m_pLabelTitle"))->text(), QStringLiteral("发送文件"));
    dialog.SetTitleHeight(40);
    QCOMPARE(title->minimumHeight(), 40);

    // The style sheet names the channel's close images by absolute path.
    const QString sheet = dialog.findChild<QWidget *>(QStringLiteral("m_pbaseWdgt"))->styleSheet();
    // The path is normalised because it is compared as text: a leftover ".." or double slash would
    // fail the match though the file is the same.
    const QString images = QDir::cleanPath(m_env.path("Channels/ZelkWebDocPage/docicon"));
    QVERIFY2(sheet.contains("url(" + images + "/closeForm.png)"), qPrintable(sheet));
    QVERIFY(sheet.contains("url(" + images + "/closeForm1.png)"));
    QVERIFY(QFileInfo(images + "/closeForm.png").isFile());

    // Painted: the title bar is light gray, the content white.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage shot = dialog.grab().toImage();
    // Row 12 lies inside the title bar, now 40 high, and row 150 well below it.
    QCOMPARE(shot.pixelColor(100, 12), QColor(246, 246, 246));
    QCOMPARE(shot.pixelColor(200, 150), QColor(Qt::white));
}

void TestBaseDialog::closeEndsExecWithMinusOne()
{
    ZelkBaseDialog dialog(QSize(300, 200));
    QSignalSpy closed(&dialog, &ZelkBaseDialog::signalClickClose);
    // exec() blocks, so the click is queued first; the zero timer fires once the dialog's own
    // event loop runs.
    QTimer::singleShot(0, &dialog, [&dialog] {
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("m_pBtnClose")), Qt::LeftButton);
    });
    // -1 differs from both QDialog::Rejected (0) and QDialog::Accepted (1), so a caller can tell
    // the close button from a decision.
    QCOMPARE(dialog.exec(), -1);
    QCOMPARE(closed.count(), 1);
    QVERIFY(!dialog.isVisible());
}

void TestBaseDialog::noExitStaysOpen()
{
    ZelkBaseDialogNoExit dialog(QSize(300, 200));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy closed(&dialog, &ZelkBaseDialogNoExit::signalClickClose);
    // Ending a dialog through done() emits finished(), so a count of zero shows that the click was
    // only reported.
    QSignalSpy finished(&dialog, &QDialog::finished);
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("m_pBtnClose")), Qt::LeftButton);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(finished.count(), 0);
    QVERIFY(dialog.isVisible());
}

void TestBaseDialog::titleDragClamps_data()
{
    // The dialog is 400 x 300 at (60, 60) in the work area, its title bar
    // 398 x 35 one pixel inside.
    const QRect area = workArea();
    // Adds the width instead of using QRect::right(), which is one less for historical reasons in
    // Qt. The same holds for the bottom.
    const int right = area.x() + area.width();
    const int bottom = area.y() + area.height();
    QTest::addColumn<int>("button");
    // Where the top left corner would land if nothing held it back; "expected" is where it must
    // stop.
    QTest::addColumn<QPoint>("wanted");
    QTest::addColumn<QPoint>("expected");
    const int left = int(Qt::LeftButton);
    QTest::newRow("inside") << left << area.topLeft() + QPoint(150, 120) << area.topLeft() + QPoint(150, 120);
    QTest::newRow("past the left") << left << QPoint(area.x() - 80, area.y() + 40) << QPoint(area.x(), area.y() + 40);
    QTest::newRow("past the top") << left << QPoint(area.x() + 40, area.y() - 30) << QPoint(area.x() + 40, area.y());
    // With a right edge at 1920 the drag asks for x 1820, and the 398 wide title bar stops it at
    // 1522.
    QTest::newRow("past the right") << left << QPoint(right - 100, area.y() + 40) << QPoint(right - 398, area.y() + 40);
    // The content may hang below the work area, the title bar may not.
    QTest::newRow("low") << left << QPoint(area.x() + 10, bottom - 100) << QPoint(area.x() + 10, bottom - 100);
    // Only the 35 pixel title bar has to stay visible: with a bottom edge at 1080 the dialog stops
    // at y 1045.
    QTest::newRow("past the bottom") << left << QPoint(area.x() + 10, bottom + 50) << QPoint(area.x() + 10, bottom - 35);
    QTest::newRow("right button") << int(Qt::RightButton) << area.topLeft() + QPoint(150, 120)
                                  << area.topLeft() + QPoint(60, 60);
}

void TestBaseDialog::titleDragClamps()
{
    QFETCH(int, button);
    QFETCH(QPoint, wanted);
    QFETCH(QPoint, expected);
    // The column holds a plain int, so the value is turned back into the enum here.
    const auto b = Qt::MouseButton(button);
    ZelkBaseDialog dialog(QSize(400, 300));
    const QPoint start = workArea().topLeft() + QPoint(60, 60);
    dialog.move(start);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *title = dialog.findChild<QWidget *>(QStringLiteral("m_pTitleWidget"));
    // The expected positions in the table are built on this width, so it is checked before the
    // drag.
    QCOMPARE(title->width(), 398);
    const QPoint grip(50, 10);
    // The extra pixel is the border around the title bar. With the work area at (0, 0) the press
    // lands at 60 + 1 + 50 = 111 across and 60 + 1 + 10 = 71 down.
    const QPoint pressGlobal = dialog.frameGeometry().topLeft() + QPoint(1, 1) + grip;
    mouseAt(title, QEvent::MouseButtonPress, b, grip, pressGlobal, b);
    QCOMPARE(title->cursor().shape(), b == Qt::LeftButton ? Qt::ClosedHandCursor : Qt::PointingHandCursor);
    // Only the screen point moves, by the wanted shift: for "inside" that is (90, 60), from (111,
    // 71) to (201, 131). The local point is unchanged, so the dialog has to follow the screen
    // position.
    mouseAt(title, QEvent::MouseMove, Qt::NoButton, grip, pressGlobal + (wanted - start), b);
    QCOMPARE(dialog.pos(), expected);
    mouseAt(title, QEvent::MouseButtonRelease, b, grip, pressGlobal, Qt::NoButton);
    QCOMPARE(title->cursor().shape(), Qt::PointingHandCursor);
}

void TestBaseDialog::markDialogFocus()
{
    OutlinePopup popup;
    QVERIFY(popup.windowFlags() & Qt::SplashScreen);
    QVERIFY(popup.windowFlags() & Qt::FramelessWindowHint);
    QSignalSpy lost(&popup, &ZelkBaseMarkDialog::sigCloseFoucsOut);
    // One event on the stack serves both sends, as sendEvent() does not take ownership. Between
    // them only the Leave differs, so hovering alone decides whether the signal comes.
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    plain(&popup, QEvent::Enter);
    QApplication::sendEvent(&popup, &out);
    QCOMPARE(lost.count(), 0); // the mouse is over it
    plain(&popup, QEvent::Leave);
    QApplication::sendEvent(&popup, &out);
    QCOMPARE(lost.count(), 1);
}

void TestBaseDialog::markDialogOutline()
{
    // A 20 x 10 image: left half red, right half transparent.
    QImage img(20, 10, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    // The temporary painter ends with this statement, so painting is finished before the image is
    // saved.
    QPainter(&img).fillRect(0, 0, 10, 10, Qt::red);
    const QString path = m_env.path("outline.png");
    QVERIFY(img.save(path));
    OutlinePopup popup;
    popup.setOutlinesPixmap(path, QSize(80, 30));
    QCOMPARE(popup.size(), QSize(80, 30));
    QCOMPARE(popup.minimumSize(), QSize(80, 30));
    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    // Polls because the mask may be set only after the popup is shown; the timeout bounds the
    // wait.
    QTRY_VERIFY_WITH_TIMEOUT(!popup.mask().isEmpty(), ZelkTestHangMs);
    // Stretched to the size: red up to x 40, cut away beyond.
    QVERIFY(popup.mask().contains(QPoint(30, 15)));
    // Both samples keep well away from the edge at x 40, so smoothing during the stretch cannot
    // affect them.
    QVERIFY(!popup.mask().contains(QPoint(60, 15)));
    QCOMPARE(popup.grab().toImage().pixelColor(30, 15), QColor(Qt::red));
}

void TestBaseDialog::customButtonStrip_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("expectedFrame");
    QTest::newRow("3 normal") << 3 << "normal" << 0;
    QTest::newRow("3 hover") << 3 << "hover" << 1;
    QTest::newRow("3 pressed") << 3 << "pressed" << 2;
    // With three frames there is no picture for the disabled state, so the normal one is used.
    QTest::newRow("3 disabled") << 3 << "disabled" << 0;
    // With two frames a press shares the second picture; a fourth frame, in the next row, is what
    // gives the disabled state its own.
    QTest::newRow("2 pressed") << 2 << "pressed" << 1;
    QTest::newRow("4 disabled") << 4 << "disabled" << 3;
}

void TestBaseDialog::customButtonStrip()
{
    QFETCH(int, frames);
    QFETCH(QString, state);
    QFETCH(int, expectedFrame);
    const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    const QString path = writeStrip(m_env.path(QStringLiteral("strip%1.png").arg(frames)), colours.mid(0, frames), 12, 12);
    ZelkCustomButton button(path, frames);
    // The button takes the size of one frame, not of the strip: 36 x 12 divided by 3 frames gives
    // 12 x 12.
    QCOMPARE(button.size(), QSize(12, 12));
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    if (state == QLatin1String("hover"))
        plain(&button, QEvent::Enter);
    else if (state == QLatin1String("pressed"))
        QTest::mousePress(&button, Qt::LeftButton);
    else if (state == QLatin1String("disabled"))
        button.setEnabled(false);
    const QImage shot = button.grab().toImage();
    // The centre is sampled because the hover outline covers the edge pixels, which are checked
    // separately below.
    QCOMPARE(shot.pixelColor(6, 6), colours.at(expectedFrame));
    // While hovered a gray outline frames the picture.
    QCOMPARE(shot.pixelColor(0, 0) == QColor(Qt::gray), state == QLatin1String("hover"));
}

void TestBaseDialog::customButtonBehaviour()
{
    ZelkCustomButton button;
    button.setText(QStringLiteral("皮肤"));
    button.setSize(60, 24);
    QCOMPARE(button.size(), QSize(60, 24));
    QCOMPARE(button.font().family(), QStringLiteral("微软雅黑"));
    QCOMPARE(button.font().pixelSize(), 14);
    QCOMPARE(button.focusPolicy(), Qt::NoFocus);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    // Sampled near the top edge, where 14 pixel text in a 24 pixel high button leaves the
    // background free.
    QCOMPARE(button.grab().toImage().pixelColor(30, 2), QColor(Qt::white));
    QSignalSpy clicked(&button, &QPushButton::clicked);
    QSignalSpy entered(&button, &ZelkCustomButton::signalEnter);
    plain(&button, QEvent::Enter);
    QCOMPARE(button.textColor(), QColor(Qt::white));
    QCOMPARE(button.grab().toImage().pixelColor(30, 2), QColor(31, 136, 242));
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
    plain(&button, QEvent::Leave);
    QCOMPARE(button.textColor(), QColor(85, 85, 85));
    // Counted after the Leave as well, so a signal sent on leaving would show up here.
    QCOMPARE(entered.count(), 1);

    button.setFocusPolicy(Qt::StrongFocus);
    // A plain QPushButton emits clicked() for Space and for click(). This one must stay silent for
    // both, so code cannot trigger it through click(); only the mouse does.
    QTest::keyClick(&button, Qt::Key_Space);
    button.click();
    QCOMPARE(clicked.count(), 0);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
}

void TestBaseDialog::basicButton()
{
    ZelkBasicCustomButton button;
    QCOMPARE(button.size(), QSize(20, 27));
    // Matched as literal text, spacing included, so reformatting the style sheet fails the test
    // even if it looks the same.
    QVERIFY(button.styleSheet().contains(QStringLiteral("color:#1580e8;background: #ffffff;")));
    QSignalSpy entered(&button, &ZelkBasicCustomButton::enterLabel);
    QSignalSpy left(&button, &ZelkBasicCustomButton::leaveLabel);
    plain(&button, QEvent::Enter);
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
    plain(&button, QEvent::Leave);
    QCOMPARE(button.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(entered.count(), 1);
    QCOMPARE(left.count(), 1);
    button.setPressed();
    QVERIFY(button.styleSheet().startsWith(
        QStringLiteral("QPushButton {font-family: '微软雅黑'; font-size: 12px;border-radius:2px;color:rgb(255,255,255);background: #2f7ebe;")));
    button.resize(70, 27);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    // The colour from the pressed style sheet, read back from the painted button: this shows that
    // the style is applied and not just stored.
    QCOMPARE(button.grab().toImage().pixelColor(5, 13), QColor(0x2f, 0x7e, 0xbe));
}

void TestBaseDialog::titleBars_data()
{
    QTest::addColumn<bool>("windowTitle");
    QTest::newRow("dialog title bar") << false;
    QTest::newRow("window title bar") << true;
}

void TestBaseDialog::titleBars()
{
    QFETCH(bool, windowTitle);
    const QString closeImage = writeStrip(m_env.path("close.png"), {Qt::gray, Qt::red}, 16, 16);
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setFixedSize(300, 200);
    // Both title bars are handled through their common QFrame base, so one body serves the two
    // rows.
    QFrame *bar = nullptr;
    if (windowTitle)
        bar = new ZelkCustomTitleWidget(QStringLiteral("标题"), QString(), closeImage, 2, 300, 30, &window);
    else
        bar = new ZelkCustomDlgTitleWidget(QStringLiteral("标题"), QString(), closeImage, 2, &window);
    bar->resize(300, 30);
    const QPoint start = workArea().topLeft() + QPoint(100, 100);
    window.move(start);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The base pointer does not know these signals, so they are looked up by text at run time.
    // Both classes must declare them with exactly these signatures.
    QSignalSpy clicked(bar, SIGNAL(sigClick()));
    QSignalSpy closed(bar, SIGNAL(signalClickClose()));

    // Right button: no drag, no report.
    mouse(bar, QEvent::MouseButtonPress, Qt::RightButton, {30, 10}, Qt::RightButton);
    mouse(bar, QEvent::MouseMove, Qt::NoButton, {60, 40}, Qt::RightButton);
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(window.pos(), start);
    mouse(bar, QEvent::MouseButtonRelease, Qt::RightButton, {30, 10}, Qt::NoButton);

    // Dragging down to within 20 pixels of the work area's bottom is refused.
    const int bottom = workArea().y() + workArea().height();
    mouse(bar, QEvent::MouseButtonPress, Qt::LeftButton, {30, 10}, Qt::LeftButton);
    // The report comes with the press, before any move or release.
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(bar->cursor().shape(), Qt::ClosedHandCursor);
    // The pointer goes straight down. With the bottom at 1080 and the window at y 100, local y is
    // 970, which would put the window's top at 1060.
    mouse(bar, QEvent::MouseMove, Qt::NoButton, {30, 10 + (bottom - 20 - start.y())}, Qt::LeftButton);
    QCOMPARE(window.pos(), start);
    // Measured from the press at (30, 10), this is a shift of (40, 50). The refused move must
    // neither end the drag nor change its starting point, or the window would land elsewhere.
    mouse(bar, QEvent::MouseMove, Qt::NoButton, {70, 60}, Qt::LeftButton);
    QCOMPARE(window.pos(), start + QPoint(40, 50));
    mouse(bar, QEvent::MouseButtonRelease, Qt::LeftButton, {70, 60}, Qt::NoButton);
    // An open hand after the release, unlike the title bar of ZelkBaseDialog, which returns to the
    // pointing hand.
    QCOMPARE(bar->cursor().shape(), Qt::OpenHandCursor);

    // The close control reports the click.
    QWidget *close = windowTitle ? static_cast<QWidget *>(bar->findChild<ZelkClickTitileLabel *>())
                                 : static_cast<QWidget *>(bar->findChild<ZelkCustomButton *>());
    // The window bar closes through a label and the dialog bar through a button. findChild() gives
    // null when there is none, so this guards the calls below.
    QVERIFY(close);
    QCOMPARE(close->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(close, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    QCOMPARE(closed.count(), 1);
}

void TestBaseDialog::titleBarSetters()
{
    ZelkCustomDlgTitleWidget bar;
    QCOMPARE(bar.height(), 30);
    QSignalSpy dbl(&bar, &ZelkCustomDlgTitleWidget::signalDblClick);
    bar.setTitleText(QStringLiteral("皮肤"));
    bar.setTipText(QStringLiteral("提示"));
    // Setting the tip again must replace the first text, not add a second label.
    bar.setTipText(QStringLiteral("新提示"));
    QStringList texts;
    for (QLabel *l : bar.findChildren<QLabel *>())
        texts << l->text();
    QVERIFY(texts.contains(QStringLiteral("皮肤")));
    QVERIFY(texts.contains(QStringLiteral("新提示")));
    // The list compares whole strings, so the old tip is not found merely because the new one
    // contains it.
    QVERIFY(!texts.contains(QStringLiteral("提示")));
    // Checked before a valid skin is set, so an empty result shows that the missing file was
    // turned down.
    bar.slotChangeSkin(m_env.path("missing.png"));
    QVERIFY(bar.skinFile().isEmpty());
    // The content is no real image: the path is kept because the file exists, not because it can
    // be decoded.
    const QString skin = m_env.writeFile(QStringLiteral("skin.png"), "x");
    bar.slotChangeSkin(skin);
    QCOMPARE(bar.skinFile(), skin);
    // With the flag set, entering the bar must leave the caller's cursor alone. The I-beam is a
    // shape the bar is not seen to set in these tests, so it can only come from the line below.
    bar.setUseDefalutCursorShapeFlag(true);
    bar.setCursor(Qt::IBeamCursor);
    plain(&bar, QEvent::Enter);
    QCOMPARE(bar.cursor().shape(), Qt::IBeamCursor);
    mouse(&bar, QEvent::MouseButtonDblClick, Qt::LeftButton, {5, 5}, Qt::LeftButton);
    QCOMPARE(dbl.count(), 1);
}

ZELK_TEST_GUI_MAIN(TestBaseDialog)
#include "tst_basedialog.moc"
