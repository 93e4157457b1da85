/*
 * Checks the message box from the outside: its button layouts, results, icons, text width, helper
 * functions, the moving of its parent window and the list form for texts of several lines. Small
 * factories build the boxes, and each test looks the child widgets up by type, text or object
 * name. Where a box runs modally, the click that ends it is armed before the blocking call. Most
 * tests take their rows from a matching _data function, and sizes are compared in pixels, so the
 * results also rest on the fonts and the work area of the screen.
 */
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QAbstractTextDocumentLayout>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>

#include <functional>

#include "CommonFunc/MessageBox/TvMessageBox.h"
#include "Controls/TvSkinPaths.h"
#include "CommonFunc/ZelkBasicCustomButton.h"
#include "Base/ZelkConstants.h"
#include "ZelkModalHelper.h"
#include "ZelkTestEnvironment.h"
#include "ZelkWindowFit.h"

using ZelkModal::buttonWithText;
using ZelkModal::clickIn;
using ZelkModal::whenShown;

namespace {

// Other words than the 确定 and 取消 that helpers() expects as defaults, so a box that ignored the
// texts it was given would be caught.
const QString Ok = QStringLiteral("好");
const QString Cancel = QStringLiteral("算了");
const QString AcceptAll = QStringLiteral("全部接受");
const QString RejectAll = QStringLiteral("全部拒绝");

// Builds a box with all four button texts, whatever the type, so the type alone decides which
// buttons show. The box is not shown yet and belongs to the caller.
TvMessageBox *makeBox(TvMessageBox::ButtonType type, QWidget *parent = nullptr,
                      QMessageBox::Icon icon = QMessageBox::Information, const QString &text = QStringLiteral("文本"))
{
    return new TvMessageBox(icon, QStringLiteral("标题"), text, QString(), skinImagePath(ZelkSkinImages::Close), 2, Ok,
                            Cancel, type, parent, AcceptAll, RejectAll);
}

// Texts of the visible buttons, left to right.
QStringList visibleButtons(QWidget *box)
{
    QList<ZelkBasicCustomButton *> shown;
    for (ZelkBasicCustomButton *b : box->findChildren<ZelkBasicCustomButton *>()) {
        // Asks whether the button would show if the box did, so the answer does not depend on the
        // box being on the screen.
        if (b->isVisibleTo(box))
            shown << b;
    }
    // findChildren() does not return the buttons by position, so they are sorted here. x() is
    // relative to the button's parent, so the order is right only while the buttons share one
    // parent.
    std::sort(shown.begin(), shown.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
    QStringList texts;
    for (ZelkBasicCustomButton *b : shown)
        texts << b->text();
    return texts;
}

QRect workArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Lines of the offers-not-taken box: sender, name and reason as the
// receiving side writes them, the reasons of different lengths in turn.
QStringList offerLines(int count)
{
    // Taken in turn by i % 4, so the fifth line has the first reason again. None of the reasons
    // contains a percent sign, which matters because the text is filled by chained arg() calls.
    const QStringList why{QStringLiteral("名称以盘符开头"), QStringLiteral("名称含有“/”或“\\”"),
                          QStringLiteral("这个名称留作接收中的文件和接收记录使用"), QStringLiteral("名称含有控制字符")};
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("未接收甲(jia)发送的文件：无法保存“c:项目资料%1.txt”，%2。").arg(i + 1).arg(why.at(i % why.size()));
    return lines;
}

// One OK-only box for both ways of fitting the text. With everything but the fit the same, two
// boxes made from one text can be compared directly.
TvMessageBox *makeLinesBox(const QString &text, TvMessageBox::TextFit fit)
{
    return new TvMessageBox(QMessageBox::Information, QStringLiteral("文件传输"), text, QString(),
                            skinImagePath(ZelkSkinImages::Close), 2, QStringLiteral("确定"), QStringLiteral("取消"),
                            TvMessageBox::OkOnly, nullptr, QString(), QString(), fit);
}

// Gives the widget's rectangle in the coordinates of the box. Widgets with different parents can
// be compared only this way, as geometry() is relative to each one's own parent. The widget must
// be a descendant of the box.
QRect rectIn(QWidget *widget, QWidget *box)
{
    return QRect(widget->mapTo(box, QPoint(0, 0)), widget->size());
}

} // namespace

class TestMessageBox : public QObject
{
    Q_OBJECT
private slots:
    // Runs once, ahead of every test function, so no box is built before the resources are set up.
    void initTestCase() { m_env.useSourceResources(); }
    void layouts_data();
    void layouts();
    void results_data();
    void results();
    void icons_data();
    void icons();
    void textWidth_data();
    void textWidth();
    void helpers_data();
    void helpers();
    void parentOutsideWorkArea_data();
    void parentOutsideWorkArea();
    void linesAreAllReadable_data();
    void linesAreAllReadable();
    void oneLineKeepsTheFixedBox_data();
    void oneLineKeepsTheFixedBox();

private:
    // A member and not a local of initTestCase(), so that it lives as long as the test object.
    ZelkTestEnvironment m_env;
};

// The types are written as plain numbers and cast in layouts(), so the rows also fix the numeric
// values of the enum. The buttons are listed as they stand from left to right.
void TestMessageBox::layouts_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("0") << 0 << QStringList{Ok};
    QTest::newRow("1") << 1 << QStringList{Ok, Cancel};
    QTest::newRow("2") << 2 << QStringList{Ok, AcceptAll, Cancel, RejectAll};
    QTest::newRow("3") << 3 << QStringList{Ok, AcceptAll, Cancel};
}

void TestMessageBox::layouts()
{
    QFETCH(int, type);
    QFETCH(QStringList, buttons);
    QScopedPointer<TvMessageBox> box(makeBox(TvMessageBox::ButtonType(type)));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.data()));
    QCOMPARE(box->size(), QSize(411, 200));
    // Equal minimum and maximum sizes mean that the user cannot resize the box.
    QCOMPARE(box->minimumSize(), QSize(411, 200));
    QCOMPARE(box->maximumSize(), QSize(411, 200));
    QVERIFY(box->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(box->windowTitle(), QStringLiteral("标题"));
    QCOMPARE(visibleButtons(box.data()), buttons);
    // Far enough to the left for the first button to pass the gap check. After that each button is
    // measured against the one before: one at x 100 ends at 170, so the next may start at 185 or
    // later.
    int lastRight = -1000;
    for (const QString &text : buttons) {
        QAbstractButton *b = buttonWithText(box.data(), text);
        QCOMPARE(b->width(), 70);
        QVERIFY2(b->x() - lastRight >= 15, qPrintable(text));
        lastRight = b->x() + b->width();
    }
    // OK carries the default look.
    QCOMPARE(buttonWithText(box.data(), Ok)->styleSheet(), ZelkBasicCustomButton::pressedStyle());
    // Runs for type 0 too, where Cancel is not among the visible buttons, so the box must keep
    // that button as a hidden child.
    QCOMPARE(buttonWithText(box.data(), Cancel)->styleSheet(), ZelkBasicCustomButton::normalStyle());
    // Drawn as meant: the close strip shows one state, the texts have room.
    const QStringList problems = zelkWindowFitProblems(box.data());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

// "close" and "escape" are not button texts but ways for clickIn() to end the box. The results
// tell them apart: the close button answers -1, while Escape answers 0 just as Cancel does.
void TestMessageBox::results_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("result");
    QTest::newRow("ok") << 1 << Ok << 1;
    QTest::newRow("cancel") << 1 << Cancel << 0;
    QTest::newRow("accept all") << 2 << AcceptAll << 2;
    QTest::newRow("reject all") << 2 << RejectAll << -2;
    QTest::newRow("close on an OK-only box") << 0 << "close" << -1;
    QTest::newRow("close with four buttons") << 2 << "close" << -1;
    QTest::newRow("escape") << 3 << "escape" << 0;
}

void TestMessageBox::results()
{
    QFETCH(int, type);
    QFETCH(QString, press);
    QFETCH(int, result);
    QScopedPointer<TvMessageBox> box(makeBox(TvMessageBox::ButtonType(type)));
    // Both spies must exist before exec(), because the signals are sent while that call is still
    // running.
    QSignalSpy closeSignal(box.data(), &ZelkBaseDialog::signalClickClose);
    QSignalSpy finished(box.data(), &QDialog::finished);
    // Armed first, as exec() does not return until something ends the box. The text is captured by
    // value because the lambda runs later, from the event loop.
    whenShown([press](QWidget *modal) { clickIn(modal, press); });
    QCOMPARE(box->exec(), result);
    // Only the close button sends this signal; Escape and the ordinary buttons end the box without
    // it.
    QCOMPARE(closeSignal.count(), press == QLatin1String("close") ? 1 : 0);
    // Whoever listens to finished() hears of the box's end once.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), result);
}

void TestMessageBox::icons_data()
{
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("image");
    QTest::newRow("none") << int(QMessageBox::NoIcon) << QString();
    QTest::newRow("information") << int(QMessageBox::Information) << "/Skin/Common/信息.png";
    QTest::newRow("warning") << int(QMessageBox::Warning) << "/Skin/Common/提示.png";
    QTest::newRow("critical looks like warning") << int(QMessageBox::Critical) << "/Skin/Common/提示.png";
    QTest::newRow("question") << int(QMessageBox::Question) << "/Skin/Common/xunwen.png";
}

// Checks the mapping from icon to image name and also the picture the box really holds. The box is
// never shown here, so the picture has to be set by the constructor.
void TestMessageBox::icons()
{
    QFETCH(int, icon);
    QFETCH(QString, image);
    QScopedPointer<TvMessageBox> box(makeBox(TvMessageBox::OkOnly, nullptr, QMessageBox::Icon(icon)));
    QCOMPARE(TvMessageBox::iconImage(QMessageBox::Icon(icon)), image);
    // The icon label is the one label of the content holding a picture.
    QPixmap shown;
    for (QLabel *l : box->findChildren<QLabel *>()) {
        if (!l->pixmap(Qt::ReturnByValue).isNull())
            shown = l->pixmap(Qt::ReturnByValue);
    }
    if (image.isEmpty()) {
        QVERIFY(shown.isNull());
        return;
    }
    QVERIFY(!shown.isNull());
    const QImage expected(skinImagePath(image));
    QVERIFY(!expected.isNull());
    // QImage counts images of different formats as unequal even when the pixels match, so both
    // sides are brought to one format first.
    QCOMPARE(shown.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
             expected.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// At 14 pixels for a full-width character the short text needs about 84 pixels. The long one has
// 30 characters three times over, about 1260 pixels, and cannot fit on one line of a box 411 wide.
void TestMessageBox::textWidth_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wraps");
    QTest::newRow("short") << "确定退出吗？" << false;
    QTest::newRow("long") << QString("文件传输尚未完成，退出后未完成的任务将被取消，确定要退出吗？").repeated(3) << true;
}

void TestMessageBox::textWidth()
{
    QFETCH(QString, text);
    QFETCH(bool, wraps);
    QScopedPointer<TvMessageBox> box(makeBox(TvMessageBox::OkOnly, nullptr, QMessageBox::Information, text));
    QLabel *label = nullptr;
    for (QLabel *l : box->findChildren<QLabel *>()) {
        if (l->text() == text)
            label = l;
    }
    QVERIFY(label);
    QVERIFY(label->wordWrap());
    // Must be the font and size the box uses for its text, or the widths computed from it would
    // not match the label.
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(14);
    const QFontMetrics fm(font);
    // The label gets one line spacing more than the bare text width. A short text must have
    // exactly this width; a long one must stay below it.
    const int oneLine = fm.horizontalAdvance(text) + fm.lineSpacing();
    QVERIFY(label->minimumWidth() == label->maximumWidth());
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.data()));
    QCOMPARE(box->width(), 411);
    if (wraps) {
        QVERIFY(label->width() < oneLine);
        QVERIFY(label->x() + label->width() <= 411);
        // More than two line spacings means that the text really broke into several lines within
        // the label's width.
        QVERIFY(label->heightForWidth(label->width()) > 2 * fm.lineSpacing());
    } else {
        QCOMPARE(label->width(), oneLine);
    }
}

// The second row passes empty button texts and expects the defaults 确定 and 取消; the third passes
// its own and expects those.
void TestMessageBox::helpers_data()
{
    QTest::addColumn<QString>("helper");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("icon");
    QTest::newRow("information") << "information" << QStringList{"确定"} << "/Skin/Common/信息.png";
    QTest::newRow("warning with empty texts") << "warning" << QStringList{"确定", "取消"} << "/Skin/Common/提示.png";
    QTest::newRow("warning with own texts") << "warning-own" << QStringList{"重试", "放弃"} << "/Skin/Common/提示.png";
    QTest::newRow("question") << "question" << QStringList{"确定", "取消"} << "/Skin/Common/xunwen.png";
}

// The helper functions build, run and delete the box themselves, so the test never holds a pointer
// to it. Everything is read from inside the lambda while the box is open and compared after the
// call has returned.
void TestMessageBox::helpers()
{
    QFETCH(QString, helper);
    QFETCH(QStringList, buttons);
    QFETCH(QString, icon);
    QStringList seen;
    QString sheet;
    QImage iconShown;
    // Capturing by reference works because the helper call blocks until the box has ended, and the
    // locals outlive it. Texts, style sheet and picture are copied out, since the widgets are no
    // longer there afterwards.
    whenShown([&](QWidget *modal) {
        seen = visibleButtons(modal);
        sheet = modal->findChild<QWidget *>(QStringLiteral("m_pbaseWdgt"))->styleSheet();
        for (QLabel *l : modal->findChildren<QLabel *>()) {
            if (!l->pixmap(Qt::ReturnByValue).isNull())
                iconShown = l->pixmap(Qt::ReturnByValue).toImage();
        }
        // Comes last, as it ends the box. The first expected text is the OK button in every row,
        // hence the result of 1 below.
        clickIn(modal, buttons.first());
    });
    int result = 99;
    if (helper == QLatin1String("information"))
        result = showInformationBox(nullptr, QStringLiteral("提示"), QStringLiteral("已保存"));
    else if (helper == QLatin1String("warning"))
        result = showWarningBox(nullptr, QStringLiteral("警告"), QStringLiteral("磁盘已满"), QString(), QString(),
                                TvMessageBox::OkCancel);
    else if (helper == QLatin1String("warning-own"))
        result = showWarningBox(nullptr, QStringLiteral("警告"), QStringLiteral("磁盘已满"), QStringLiteral("重试"),
                                QStringLiteral("放弃"), TvMessageBox::OkCancel);
    else
        result = showQuestionBox(nullptr, QStringLiteral("退出"), QStringLiteral("确定退出吗？"));
    QCOMPARE(result, 1);
    QCOMPARE(seen, buttons);
    QVERIFY(sheet.contains(QStringLiteral("background:url(%1)").arg(skinImagePath(ZelkSkinImages::Close))));
    QCOMPARE(iconShown.convertToFormat(QImage::Format_ARGB32_Premultiplied),
             QImage(skinImagePath(icon)).convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// The positions are meant for a parent of 500 x 360. Starting 200 left of the last column, it
// reaches 299 pixels past the right edge; starting 100 above the last row, it reaches 259 past the
// bottom. Only the first row lies wholly inside, given a work area of at least 520 x 390, and
// there the parent must stay where it is.
void TestMessageBox::parentOutsideWorkArea_data()
{
    const QRect area = workArea();
    QTest::addColumn<QPoint>("parentPos");
    QTest::addColumn<bool>("centred");
    QTest::newRow("inside") << area.topLeft() + QPoint(20, 30) << false;
    QTest::newRow("off the left") << QPoint(area.x() - 100, area.y() + 50) << true;
    QTest::newRow("off the top") << QPoint(area.x() + 50, area.y() - 10) << true;
    QTest::newRow("past the right") << QPoint(area.right() - 200, area.y() + 50) << true;
    QTest::newRow("past the bottom") << QPoint(area.x() + 10, area.bottom() - 100) << true;
}

void TestMessageBox::parentOutsideWorkArea()
{
    QFETCH(QPoint, parentPos);
    QFETCH(bool, centred);
    QWidget parent;
    // Without a frame, pos() and the size describe the whole window, so the numbers need no
    // allowance for a title bar.
    parent.setWindowFlags(Qt::FramelessWindowHint);
    parent.resize(500, 360);
    parent.move(parentPos);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // Makes sure the window system left the parent where it was put; otherwise the check for a
    // move below would mean nothing.
    QCOMPARE(parent.pos(), parentPos);

    QRect boxGeometry;
    whenShown([&](QWidget *modal) {
        boxGeometry = modal->frameGeometry();
        clickIn(modal, Ok);
    });
    // A child of the parent's inner widget still moves the whole window.
    auto *inner = new QWidget(&parent);
    // The parent window is moved by the constructor already, which is why its position is checked
    // before exec(). Locals are destroyed in reverse order, so the box goes before the widgets it
    // was given as parents.
    QScopedPointer<TvMessageBox> box(makeBox(TvMessageBox::OkOnly, inner));
    const QRect area = workArea();
    // For a work area of 1920 x 1040 at the origin the middle is (710, 340).
    const QPoint middle(area.x() + (area.width() - 500) / 2, area.y() + (area.height() - 360) / 2);
    QCOMPARE(parent.pos(), centred ? middle : parentPos);
    QCOMPARE(parent.size(), QSize(500, 360));
    QCOMPARE(box->exec(), 1);
    if (centred)
        QVERIFY2(area.contains(boxGeometry), qPrintable(QStringLiteral("%1,%2").arg(boxGeometry.x()).arg(boxGeometry.y())));
}

// The rows depend on the screen: the work area must hold eleven lines without scrolling but not
// eighty. The row with 240 letters in one name has no space to break at, so it needs a break
// inside the word.
void TestMessageBox::linesAreAllReadable_data()
{
    // The lines and whether they need more height than the work area.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("3 offers") << offerLines(3) << false;
    QTest::newRow("10 offers") << offerLines(10) << false;
    QTest::newRow("15 offers: 10 and the count of the rest")
        << (offerLines(10) << QStringLiteral("另有5次发送的文件未接收，详见日志。")) << false;
    QTest::newRow("two short lines") << QStringList{QStringLiteral("甲"), QStringLiteral("乙")} << false;
    QTest::newRow("a name longer than the box")
        << QStringList{QStringLiteral("未接收Sam发送的文件：无法保存“%1.txt”，名称含有控制字符。").arg(QString(240, QLatin1Char('x'))),
                       offerLines(1).first()}
        << false;
    QTest::newRow("more than the screen holds") << offerLines(80) << true;
}

void TestMessageBox::linesAreAllReadable()
{
    // Every line lies whole inside the list, the list above the buttons
    // and the box on the screen; a list taller than the screen scrolls to
    // its last line.
    QFETCH(QStringList, lines);
    QFETCH(bool, scrolls);
    const QString text = lines.join(QLatin1Char('\n'));
    QScopedPointer<TvMessageBox> box(makeLinesBox(text, TvMessageBox::Lines));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.data()));
    const QRect area = workArea();
    QVERIFY2(box->width() <= area.width() && box->height() <= area.height(),
             qPrintable(QStringLiteral("%1x%2").arg(box->width()).arg(box->height())));
    // A short list does not shrink the box: 411 x 200 is the least size, the same as that of the
    // fixed box.
    QVERIFY(box->width() >= 411 && box->height() >= 200);
    auto *list = box->findChild<QTextEdit *>(QStringLiteral("m_textList"));
    QVERIFY(list && list->isVisible());
    QCOMPARE(list->toPlainText(), text);
    QVERIFY(list->isReadOnly());
    // A list that cannot take the focus leaves the keyboard to the box and its buttons.
    QCOMPARE(list->focusPolicy(), Qt::NoFocus);
    QAbstractButton *ok = buttonWithText(box.data(), QStringLiteral("确定"));
    QVERIFY(ok && ok->isVisible());
    const QRect listRect = rectIn(list, box.data());
    const QRect okRect = rectIn(ok, box.data());
    QVERIFY(box->rect().contains(listRect));
    QVERIFY(box->rect().contains(okRect));
    // bottom() is the last pixel row inside the rectangle, so the two may touch but not share a
    // row.
    QVERIFY2(listRect.bottom() < okRect.top(),
             qPrintable(QStringLiteral("list ends at %1, OK starts at %2").arg(listRect.bottom()).arg(okRect.top())));
    for (QLabel *label : box->findChildren<QLabel *>()) {
        if (label->isVisible() && !label->pixmap(Qt::ReturnByValue).isNull())
            QVERIFY(!rectIn(label, box.data()).intersects(listRect));
    }

    QTextDocument *document = list->document();
    // A text document makes one block of each line, however often that line wraps, so blocks can
    // be matched with the lines given.
    QCOMPARE(document->blockCount(), lines.size());
    QScrollBar *bar = list->verticalScrollBar();
    QCOMPARE(bar->isVisible(), scrolls);
    const QRect view = list->viewport()->rect();
    // The text is wrapped to the visible width, so nothing is hidden to the right, also when the
    // scroll bar takes part of the room.
    QCOMPARE(list->viewport()->width(), document->textWidth());
    if (scrolls) {
        QCOMPARE(box->height(), area.height());
        // The programs' thin bar, beside the text.
        QCOMPARE(bar->width(), 8);
        QCOMPARE(list->viewport()->width(), list->width() - bar->width());
        // Must come before top is read below, as the drawn positions are worked out from the
        // scrolled offset.
        bar->setValue(bar->maximum());
    }
    const int top = bar->value();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // Laid out up to the block.
        const QRectF bounds = document->documentLayout()->blockBoundingRect(block);
        QTextLayout *layout = block.layout();
        QVERIFY(layout && layout->lineCount() > 0);
        for (int i = 0; i < layout->lineCount(); ++i)
            QVERIFY2(layout->lineAt(i).naturalTextWidth() <= view.width(), qPrintable(block.text()));
        // Not scrolling: all of them at once; scrolled to the end: the last.
        if (scrolls && block != document->lastBlock())
            continue;
        // From document to viewport coordinates: a block at 1500 in a list scrolled by 1400 is
        // drawn at 100.
        const QRectF drawn = bounds.translated(0, -top);
        const qreal textBottom = drawn.top() + layout->boundingRect().bottom();
        // The rectangles hold fractions while the viewport has whole pixels, hence the half pixel
        // of tolerance on the right.
        QVERIFY2(drawn.top() >= 0 && textBottom <= view.height() && drawn.right() <= view.width() + 0.5,
                 qPrintable(QStringLiteral("%1: %2..%3 of %4").arg(block.text().left(12)).arg(drawn.top())
                                .arg(textBottom).arg(view.height())));
    }
    // The box keeps its buttons' look and answers as every box does.
    QCOMPARE(ok->width(), 70);
    QCOMPARE(ok->styleSheet(), ZelkBasicCustomButton::pressedStyle());
    whenShown([](QWidget *modal) { clickIn(modal, QStringLiteral("确定")); });
    // The box is still open from show(), so it is hidden first and exec() shows it again as a
    // modal dialog.
    box->hide();
    QCOMPARE(box->exec(), 1);
}

void TestMessageBox::oneLineKeepsTheFixedBox_data()
{
    // A text of one line in a list box, and a text of several lines in an
    // ordinary box: both are the fixed box, pixel for pixel.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("fit");
    QTest::newRow("one offer") << offerLines(1).first() << int(TvMessageBox::Lines);
    QTest::newRow("several lines, ordinary box") << offerLines(3).join(QLatin1Char('\n')) << int(TvMessageBox::FixedSize);
}

// Compares the box with a second one built from the same text as FixedSize. In the row that is
// FixedSize itself, the size check and the absence of a text list carry the weight.
void TestMessageBox::oneLineKeepsTheFixedBox()
{
    QFETCH(QString, text);
    QFETCH(int, fit);
    QScopedPointer<TvMessageBox> box(makeLinesBox(text, TvMessageBox::TextFit(fit)));
    QScopedPointer<TvMessageBox> fixed(makeLinesBox(text, TvMessageBox::FixedSize));
    // Both boxes are shown and exposed before any comparison, so the pictures are taken of
    // finished layouts.
    for (TvMessageBox *b : {box.data(), fixed.data()}) {
        b->show();
        QVERIFY(QTest::qWaitForWindowExposed(b));
    }
    QCOMPARE(box->size(), QSize(411, 200));
    QCOMPARE(box->minimumSize(), box->maximumSize());
    QVERIFY(!box->findChild<QTextEdit *>());
    QLabel *label = nullptr;
    for (QLabel *l : box->findChildren<QLabel *>()) {
        if (l->text() == text)
            label = l;
    }
    QVERIFY(label && label->isVisible());
    QCOMPARE(box->grab().toImage(), fixed->grab().toImage());
}

// The .moc include below is needed because the Q_OBJECT class is declared in this source file and
// not in a header.
ZELK_TEST_GUI_MAIN(TestMessageBox)
#include "tst_messagebox.moc"
