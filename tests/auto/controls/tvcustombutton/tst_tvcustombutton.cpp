/*
 * Builds small coloured image strips at run time, shows them through a TvCustomButton, drives the
 * button with synthetic enter, leave, mouse and key events, and reads the result back from pixels
 * grabbed off the widget. Since each frame of a strip has its own colour, the colour at the
 * button's centre tells which frame was drawn. Buttons without a strip are checked by background
 * colour and by the tint of their text. The last test covers the lookup of the title background,
 * with its fallback from the recorded skin to the common image.
 */
#include <QSignalSpy>
#include <QTest>
#include <QApplication>
#include <QPainter>

#include "Platform/PlatformPaths.h"
#include "Platform/PlatformRegistry.h"
#include "Controls/TvCustomButton.h"
#include "Controls/TvSkinPaths.h"
#include "Base/ZelkConstants.h"
#include "ZelkTestEnvironment.h"

namespace {

// Index i is the colour of frame i in a strip, so a strip can have at most four frames; at() does
// not accept an index beyond the list.
const QList<QColor> FrameColours = {Qt::red, Qt::green, Qt::blue, Qt::yellow};

// A strip of count frames of 10 x 8 pixels, frame i filled with colour i.
QString writeStrip(const QString &dir, int count)
{
    // The new image has undefined pixels; the loop below covers all of them, as count frames of 10
    // pixels make up the whole width.
    QImage strip(10 * count, 8, QImage::Format_ARGB32);
    QPainter p(&strip);
    for (int i = 0; i < count; ++i)
        p.fillRect(i * 10, 0, 10, 8, FrameColours.at(i));
    // Painting is ended explicitly so that the image is complete and no longer in use by the
    // painter when it is saved.
    p.end();
    const QString path = dir + QStringLiteral("/strip%1.png").arg(count);
    strip.save(path);
    return path;
}

QColor centre(QWidget *w)
{
    // The middle is taken from the grabbed image rather than the widget's size, because a grab is
    // in device pixels and may be larger on a scaled screen.
    const QImage img = w->grab().toImage();
    return img.pixelColor(img.width() / 2, img.height() / 2);
}

void send(QWidget *w, QEvent::Type type)
{
    // sendEvent delivers at once, so the button has reacted by the time this returns. The event
    // carries nothing but its type.
    QEvent e(type);
    QApplication::sendEvent(w, &e);
}

} // namespace

// Qt Test calls a slot once per row of its _data twin. The slots build their own button, so no
// hover or pressed state passes from one row to the next.
class TestTvCustomButton : public QObject
{
    Q_OBJECT
private slots:
    void stripSize_data();
    void stripSize();
    void stripStates_data();
    void stripStates();
    void colouredButtonWithoutStrip();
    void spaceNeverClicks();
    void enterAndLeave();
    void skinTitleBackground_data();
    void skinTitleBackground();
};

void TestTvCustomButton::stripSize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("stateCount");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("four frames") << 120 << 4 << QSize(30, 30);
    QTest::newRow("zero means four") << 120 << 0 << QSize(30, 30);
    QTest::newRow("two frames") << 120 << 2 << QSize(60, 30);
    // 121 / 4 gives 30 with one pixel column left over, which must not widen the button.
    QTest::newRow("uneven width truncates") << 121 << 4 << QSize(30, 30);
}

void TestTvCustomButton::stripSize()
{
    QFETCH(int, width);
    QFETCH(int, stateCount);
    QFETCH(QSize, expected);
    ZelkTestEnvironment env;
    QImage img(width, 30, QImage::Format_ARGB32);
    img.fill(Qt::gray);
    const QString path = env.path("s.png");
    QVERIFY(img.save(path));
    TvCustomButton button;
    button.setPixmap(path, stateCount);
    QCOMPARE(button.stateCount(), stateCount == 0 ? 4 : stateCount);
    // Size, minimum and maximum all equal one frame, so a layout can neither stretch nor shrink
    // the button.
    QCOMPARE(button.size(), expected);
    QCOMPARE(button.minimumSize(), expected);
    QCOMPARE(button.maximumSize(), expected);

    // An empty path drops the strip: the count goes to 0 even though 4 is passed along with it.
    button.setPixmap(QString(), 4);
    QCOMPARE(button.stateCount(), 0);
}

void TestTvCustomButton::stripStates_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("expectedFrame");
    QTest::newRow("4 normal") << 4 << "normal" << 0;
    QTest::newRow("4 hover") << 4 << "hover" << 1;
    QTest::newRow("4 pressed") << 4 << "pressed" << 2;
    QTest::newRow("4 disabled") << 4 << "disabled" << 3;
    QTest::newRow("3 pressed") << 3 << "pressed" << 2;
    // Three frames have no picture for disabled, so frame 0 stands in; pressed still has its own
    // frame 2.
    QTest::newRow("3 disabled") << 3 << "disabled" << 0;
    QTest::newRow("2 hover") << 2 << "hover" << 1;
    QTest::newRow("2 pressed shows hover") << 2 << "pressed" << 1;
    QTest::newRow("2 disabled shows normal") << 2 << "disabled" << 0;
    QTest::newRow("1 frame drawn whole") << 1 << "pressed" << 0;
}

void TestTvCustomButton::stripStates()
{
    QFETCH(int, frames);
    QFETCH(QString, state);
    QFETCH(int, expectedFrame);
    ZelkTestEnvironment env;
    TvCustomButton button(writeStrip(env.root(), frames), frames);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    if (state == QLatin1String("hover")) {
        send(&button, QEvent::Enter);
    } else if (state == QLatin1String("pressed")) {
        // Enter comes before the press so that the button is still hovered after the release,
        // which the last check below relies on.
        send(&button, QEvent::Enter);
        QTest::mousePress(&button, Qt::LeftButton);
    } else if (state == QLatin1String("disabled")) {
        // The button is hovered first, so disabled has to win over hover: with two frames the
        // result is frame 0, where hover alone would give 1.
        send(&button, QEvent::Enter);
        button.setEnabled(false);
    }
    QCOMPARE(centre(&button), FrameColours.at(expectedFrame));
    if (state == QLatin1String("pressed")) {
        QTest::mouseRelease(&button, Qt::LeftButton);
        // A single frame is drawn whole in any state, so its expected index is set to 0 here
        // without asking frameFor.
        const int hoverFrame = frames == 1 ? 0 : TvImageStrip::frameFor(TvImageStrip::Hover, frames);
        QCOMPARE(centre(&button), FrameColours.at(hoverFrame));
    }
}

namespace {
// Pixels that differ from the white background, and whether all of them are
// neutral (gray) shades.
int inkPixels(QWidget *w, bool *allGray)
{
    const QImage img = w->grab().toImage();
    int ink = 0;
    *allGray = true;
    // The outer two pixels on each side are skipped, so that a border is not counted as text.
    for (int y = 2; y < img.height() - 2; ++y) {
        for (int x = 2; x < img.width() - 2; ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c == QColor(Qt::white))
                continue;
            ++ink;
            // The tolerance of 8 allows for small rounding differences between channels. Red text
            // blended half into white, about (255, 128, 128), differs by 127 and still counts as
            // coloured.
            if (qAbs(c.red() - c.green()) > 8 || qAbs(c.green() - c.blue()) > 8)
                *allGray = false;
        }
    }
    return ink;
}
} // namespace

void TestTvCustomButton::colouredButtonWithoutStrip()
{
    TvCustomButton button;
    button.resize(40, 20);
    button.setNormalColor(Qt::white);
    button.setHoverColor(Qt::cyan);
    button.setPressedColor(Qt::magenta);
    button.setTextColor(Qt::red);
    button.setText(QStringLiteral("按"));
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    // Pixel (1, 1) lies away from the centred text, so it shows the plain background colour of the
    // current state.
    QCOMPARE(button.grab().toImage().pixelColor(1, 1), QColor(Qt::white));
    send(&button, QEvent::Enter);
    QCOMPARE(button.grab().toImage().pixelColor(1, 1), QColor(Qt::cyan));
    QTest::mousePress(&button, Qt::LeftButton);
    QCOMPARE(button.grab().toImage().pixelColor(1, 1), QColor(Qt::magenta));
    QTest::mouseRelease(&button, Qt::LeftButton);
    // Back to the white normal background, the only colour inkPixels does not count; on the cyan
    // hover colour the whole face would pass for coloured ink.
    send(&button, QEvent::Leave);

    bool gray = true;
    // The count is checked before the flag, because allGray also stays true when nothing was drawn
    // at all.
    QVERIFY(inkPixels(&button, &gray) > 0);
    QVERIFY(!gray); // red text while enabled
    button.setEnabled(false);
    QVERIFY(inkPixels(&button, &gray) > 0);
    QVERIFY(gray); // gray text once disabled
}

void TestTvCustomButton::spaceNeverClicks()
{
    TvCustomButton button(QString(), 0);
    button.setFocusPolicy(Qt::StrongFocus);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QSignalSpy clicked(&button, &QPushButton::clicked);
    QTest::keyClick(&button, Qt::Key_Space);
    QTest::keyClick(&button, Qt::Key_Space);
    QCOMPARE(clicked.count(), 0);
    // The mouse click shows that the button and the spy do work, so the zero above comes from the
    // key being ignored.
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
}

void TestTvCustomButton::enterAndLeave()
{
    // The button is never shown here; the events go straight to it, so no real pointer can disturb
    // the counts.
    TvCustomButton button;
    QSignalSpy entered(&button, &TvCustomButton::signalEnter);
    QSignalSpy left(&button, &TvCustomButton::signalLeave);
    send(&button, QEvent::Enter);
    QVERIFY(button.isHovering());
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
    send(&button, QEvent::Leave);
    QVERIFY(!button.isHovering());
    QCOMPARE(button.cursor().shape(), Qt::ArrowCursor);

    // This turns off the cursor change alone: the second enter still emits its signal, which makes
    // two enters against one leave.
    button.setHoverCursorEnabled(false);
    send(&button, QEvent::Enter);
    QCOMPARE(button.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(entered.count(), 2);
    QCOMPARE(left.count(), 1);
}

void TestTvCustomButton::skinTitleBackground_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("useSkin");
    QTest::newRow("nothing recorded") << QString() << QString() << false;
    QTest::newRow("skin file present") << "skins/蓝色" << "bg.png" << true;
    // After C++ escaping the folder holds a doubled backslash inside and a single one at the end;
    // the result must still equal the path with plain slashes.
    QTest::newRow("windows separators") << "skins\\\\蓝色\\" << "bg.png" << true;
    QTest::newRow("skin file missing") << "skins/蓝色" << "missing.png" << false;
    // With an empty name the joined path leads to the folder, which exists but is no image file,
    // so the common background is expected.
    QTest::newRow("folder only") << "skins/蓝色" << "" << false;
}

void TestTvCustomButton::skinTitleBackground()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(bool, useSkin);
    ZelkTestEnvironment env;
    // The file is written for all rows, so the fallback rows fail to find a skin because of what
    // is recorded and not because the folder is empty.
    const QString skinFile = env.writeFile(QStringLiteral("skins/蓝色/bg.png"), "png");
    if (!folder.isEmpty()) {
        QVERIFY(PlatformRegistry::setString(ZelkRegPaths::Skin, ZelkSkinValues::Path, env.root() + "/" + folder));
        QVERIFY(PlatformRegistry::setString(ZelkRegPaths::Skin, ZelkSkinValues::Name, name));
    }
    const QString expected = useSkin ? skinFile : PlatformPaths::applicationDir() + "/Skin/Common/皮肤背景.png";
    QCOMPARE(skinTitleBackgroundPath(), expected);
    // The common background ships with the program.
    QVERIFY(QFileInfo(skinImagePath(ZelkSkinImages::TitleBackground)).isFile());
}

// The moc output is included below because the Q_OBJECT class is defined in this .cpp and not in a
// header.
ZELK_TEST_GUI_MAIN(TestTvCustomButton)
#include "tst_tvcustombutton.moc"
