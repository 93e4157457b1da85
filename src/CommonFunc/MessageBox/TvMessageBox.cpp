#include "CommonFunc/MessageBox/TvMessageBox.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QImage>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QScopedPointer>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtMath>

#include "Controls/TvSkinPaths.h"
#include "Controls/TvTitleBarDrag.h"
#include "CommonFunc/ZelkBaseDialogTitle.h"
#include "CommonFunc/ZelkBasicCustomButton.h"
#include "Base/ZelkConstants.h"

namespace {

const QString OkText = QStringLiteral("确定");
const QString CancelText = QStringLiteral("取消");
constexpr int BoxWidth = 411;
constexpr int BoxHeight = 200;
constexpr int ButtonWidth = 70;
constexpr int ButtonGap = 15;

constexpr int CloseButtonSize = 27;

// The list form: its margins, the gap beside the icon, the room between
// two lines and the widest the text grows before it wraps.
constexpr int ListMargin = 20;
constexpr int ListIconGap = 10;
constexpr int ListLineGap = 4;
constexpr int ListMaxTextWidth = 600;

// The close picture is a strip of states side by side (a white cross for
// dark title bars, then the red one); the box's title bar is light, so the
// button shows the last state only: its content box is one frame large,
// centred in the 27 x 27 button, and clips the picture, which ends at its
// right edge. The hover rule's 1-pixel frame takes its pixel from the
// padding.
QString closeButtonRules(const QString &closeButtonPixmap, int closeButtonStates)
{
    const QImage strip(closeButtonPixmap);
    const int states = qMax(1, closeButtonStates);
    const int frameWidth = strip.isNull() ? CloseButtonSize : qMin(CloseButtonSize, strip.width() / states);
    const int frameHeight = strip.isNull() ? CloseButtonSize : qMin(CloseButtonSize, strip.height());
    const int left = (CloseButtonSize - frameWidth) / 2;
    const int top = (CloseButtonSize - frameHeight) / 2;
    const int right = CloseButtonSize - frameWidth - left;
    const int bottom = CloseButtonSize - frameHeight - top;
    const auto padding = [&](int less) {
        return QStringLiteral("padding: %1px %2px %3px %4px;")
            .arg(qMax(0, top - less))
            .arg(qMax(0, right - less))
            .arg(qMax(0, bottom - less))
            .arg(qMax(0, left - less));
    };
    const QString picture = QStringLiteral("background:url(%1) no-repeat transparent; background-position: right top;"
                                           " background-origin: content; background-clip: content;")
                                .arg(closeButtonPixmap);
    return QStringLiteral("#m_pBtnClose { height:%1px;width:%2px; border: 0px solid #cbcbcb; %3 %4 }")
               .arg(frameHeight)
               .arg(frameWidth)
               .arg(picture, padding(0))
           + QStringLiteral("#m_pBtnClose:hover { %1 %2 border-radius:2px;border-style: solid; border-color:#dddddd;"
                            " border-width: 1px 1px 1px 1px; }")
                 .arg(picture, padding(1));
}

QString boxStyleSheet(const QString &closeButtonPixmap, int closeButtonStates)
{
    return QStringLiteral("* {font-family: '微软雅黑'; font-size: 14px; color: rgb(85,85,85);}")
           + QStringLiteral("#m_pbaseWdgt {border: 0px solid #cbcbcb; border-radius: 5px; background-color : transparent;}")
           + QStringLiteral("#m_pTitleWidget {border: 1px solid #cbcbcb; border-top-left-radius: 5px; border-top-right-radius:5px; background-color : rgb(246,246,246);}")
           + QStringLiteral("#m_pLabelTitle { color: rgb(85,85,85); }")
           + closeButtonRules(closeButtonPixmap, closeButtonStates)
           + QStringLiteral("#m_pContentWidget { border: solid #cbcbcb; border-width: 0px 1px 1px 1px; background:#ffffff; border-bottom-left-radius: 5px; border-bottom-right-radius:5px;}");
}

} // namespace

TvMessageBox::TvMessageBox(QMessageBox::Icon icon, const QString &title, const QString &text,
                           const QString & /*titleBackground*/, const QString &closeButtonPixmap,
                           int closeButtonStates, const QString &okText, const QString &cancelText,
                           ButtonType type, QWidget *parent, const QString &acceptAllText,
                           const QString &rejectAllText, TextFit fit)
    : ZelkBaseDialog(QSize(BoxWidth, BoxHeight), parent)
{
    setFixedSize(BoxWidth, BoxHeight);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    m_pbaseWdgt->setStyleSheet(boxStyleSheet(closeButtonPixmap, closeButtonStates));

    m_iconLabel = new QLabel(m_pContentWidget);
    const QString iconPath = iconImage(icon);
    if (!iconPath.isEmpty()) {
        m_iconLabel->setPixmap(QPixmap(skinImagePath(iconPath)));
        m_iconLabel->setAttribute(Qt::WA_TranslucentBackground);
    }

    QFont textFont(QStringLiteral("Microsoft YaHei"));
    textFont.setPixelSize(14);
    const bool list = fit == Lines && text.contains(QLatin1Char('\n'));
    if (!list) {
        m_textLabel = new QLabel(m_pContentWidget);
        m_textLabel->setContentsMargins(0, 0, 0, 0);
        // Texts often carry names from peers or servers: never markup.
        m_textLabel->setTextFormat(Qt::PlainText);
        m_textLabel->setText(text);
        m_textLabel->setWordWrap(true);
        m_textLabel->setStyleSheet(
            QStringLiteral("font-family: '微软雅黑'; font-size: 14px; color: rgb(85,85,85); background: transparent"));
        m_textLabel->setFont(textFont);
        // Measured with the font the label draws with (its sheet's).
        m_textLabel->ensurePolished();
        const QFontMetrics metrics = m_textLabel->fontMetrics();
        const int advance = metrics.horizontalAdvance(text);
        const int available = width() - m_iconLabel->width() - 5;
        int textWidth = advance + metrics.lineSpacing();
        if (textWidth > available) {
            // Lines of even length, so no line holds a lone character.
            const int lines = (advance + available - 1 - metrics.lineSpacing()) / (available - metrics.lineSpacing());
            textWidth = advance / qMax(1, lines) + 2 * metrics.lineSpacing();
        }
        m_textLabel->setFixedWidth(qMin(textWidth, available));
    }

    auto makeButton = [this](const QString &label) {
        auto *button = new ZelkBasicCustomButton(m_pContentWidget);
        button->setText(label);
        button->setFixedWidth(ButtonWidth);
        return button;
    };
    m_okButton = makeButton(okText);
    m_cancelButton = makeButton(cancelText);
    m_acceptAllButton = makeButton(acceptAllText);
    m_rejectAllButton = makeButton(rejectAllText);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_acceptAllButton, &QPushButton::clicked, this, &TvMessageBox::slotAcceptAll);
    connect(m_rejectAllButton, &QPushButton::clicked, this, &TvMessageBox::slotRejectAll);

    QList<ZelkBasicCustomButton *> row;
    switch (type) {
    case OkOnly:
        row = {m_okButton};
        break;
    case OkCancel:
        row = {m_okButton, m_cancelButton};
        break;
    case OkAcceptAllCancelRejectAll:
        row = {m_okButton, m_acceptAllButton, m_cancelButton, m_rejectAllButton};
        break;
    case OkAcceptAllCancel:
        row = {m_okButton, m_acceptAllButton, m_cancelButton};
        break;
    }
    auto *buttons = new QHBoxLayout;
    for (ZelkBasicCustomButton *button : {m_okButton, m_cancelButton, m_acceptAllButton, m_rejectAllButton}) {
        if (!row.contains(button))
            button->hide();
    }
    for (ZelkBasicCustomButton *button : row) {
        buttons->addSpacing(ButtonGap);
        buttons->addWidget(button);
    }
    if (type == OkAcceptAllCancelRejectAll || type == OkAcceptAllCancel)
        buttons->addSpacing(ButtonGap);

    if (list) {
        layOutAsList(text, textFont, parent, buttons);
    } else {
        auto *upper = new QHBoxLayout;
        upper->setSpacing(0);
        upper->setContentsMargins(0, 0, 0, 0);
        upper->addStretch();
        upper->addWidget(m_iconLabel);
        upper->addSpacing(5);
        upper->addWidget(m_textLabel);
        upper->addStretch();

        auto *column = new QVBoxLayout;
        column->setSpacing(0);
        column->setContentsMargins(0, 0, 0, 20);
        column->addLayout(upper, 4);
        column->addLayout(buttons);
        m_pContentWidget->setLayout(column);
    }
    SetTitleText(title);

    connect(this, &ZelkBaseDialog::signalClickClose, this, &TvMessageBox::slotClose);
    m_okButton->setPressed();

    if (parent)
        centreParentInWorkArea(parent);
}

void TvMessageBox::layOutAsList(const QString &text, const QFont &font, QWidget *parent, QHBoxLayout *buttons)
{
    m_textList = new QTextEdit(m_pContentWidget);
    m_textList->setObjectName(QStringLiteral("m_textList"));
    m_textList->setReadOnly(true);
    // As the label: nothing to select, and OK keeps the keyboard.
    m_textList->setTextInteractionFlags(Qt::NoTextInteraction);
    m_textList->setFocusPolicy(Qt::NoFocus);
    m_textList->setFrameShape(QFrame::NoFrame);
    m_textList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_textList->setStyleSheet(QStringLiteral("QTextEdit {font-family: '微软雅黑'; font-size: 14px; color: rgb(85,85,85);"
                                             " background: transparent; border: none;}"));
    // On the bar itself: below the box's "*" rule a rule for it on the
    // list would not give it its width.
    m_textList->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical {border: 0px; background: transparent; width: 8px; margin: 0px;}"
                       "QScrollBar::handle:vertical {background: #a3a3a3; border-radius: 3px; min-height: 50px;}"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {height: 0px; border: none;}"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {background: none;}"));
    m_textList->viewport()->setAutoFillBackground(false);
    m_textList->setFont(font);
    m_textList->ensurePolished();
    QTextDocument *document = m_textList->document();
    document->setDocumentMargin(0);
    // Never markup: the lines carry names from peers. A name longer than a
    // line wraps anywhere rather than running out of sight.
    m_textList->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_textList->setPlainText(text);
    QTextCursor all(document);
    all.select(QTextCursor::Document);
    QTextBlockFormat spaced;
    spaced.setBottomMargin(ListLineGap);
    all.mergeBlockFormat(spaced);

    const bool withIcon = !m_iconLabel->pixmap(Qt::ReturnByValue).isNull();
    auto *upper = new QHBoxLayout;
    upper->setSpacing(0);
    upper->setContentsMargins(0, 0, 0, 0);
    if (withIcon) {
        upper->addWidget(m_iconLabel, 0, Qt::AlignTop);
        upper->addSpacing(ListIconGap);
    } else {
        m_iconLabel->hide();
    }
    upper->addWidget(m_textList, 0, Qt::AlignTop);
    upper->addStretch();

    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    column->setContentsMargins(ListMargin, ListMargin, ListMargin, 20);
    column->addLayout(upper, 1);
    column->addSpacing(ListMargin);
    column->addLayout(buttons);
    m_pContentWidget->setLayout(column);

    // The widest line sets the width, within the bounds; the text at that
    // width sets the height; what the work area cannot hold scrolls.
    const QRect area = TvTitleBarDrag::workArea(parent);
    const QFontMetrics metrics = m_textList->fontMetrics();
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, metrics.horizontalAdvance(line));
    // The box around the content: the frame and the title bar. The new
    // layouts' sizes are asked afresh: nothing is shown yet to tell them.
    const QMargins frame = layout()->contentsMargins();
    const QSize around(frame.left() + frame.right(), frame.top() + frame.bottom() + m_pTitleWidget->maximumHeight());
    const auto need = [&] {
        upper->invalidate();
        column->invalidate();
        return column->sizeHint() + around;
    };
    m_textList->setFixedSize(qMin(widest + 2, ListMaxTextWidth), 0);
    const int boxWidth = qBound(BoxWidth, need().width(), qMax(BoxWidth, area.width()));
    const int textWidth = m_textList->width() + boxWidth - need().width();
    // Measured on a copy: the view lays its own document out at the width
    // its viewport has now, not at the one it will have. The copy draws on
    // the viewport too, or its fonts would be measured for another device.
    QScopedPointer<QTextDocument> measured(document->clone());
    measured->documentLayout()->setPaintDevice(m_textList->viewport());
    measured->setTextWidth(textWidth);
    m_textList->setFixedSize(textWidth, qCeil(measured->size().height()));
    const int boxHeight = qBound(BoxHeight, need().height(), qMax(BoxHeight, area.height()));
    int scrolledWidth = boxWidth;
    if (need().height() > boxHeight) {
        // The scroll bar takes its room beside the text where the screen
        // has it, not from the text.
        m_textList->verticalScrollBar()->ensurePolished();
        const int bar = m_textList->verticalScrollBar()->sizeHint().width();
        scrolledWidth = qMin(boxWidth + bar, qMax(boxWidth, area.width()));
        m_textList->setFixedSize(textWidth + scrolledWidth - boxWidth,
                                 m_textList->height() - (need().height() - boxHeight));
    }
    setFixedSize(scrolledWidth, boxHeight);
}

QString TvMessageBox::iconImage(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Information:
        return ZelkSkinImages::Information;
    case QMessageBox::Warning:
    case QMessageBox::Critical:
        return ZelkSkinImages::Warning;
    case QMessageBox::Question:
        return ZelkSkinImages::Question;
    case QMessageBox::NoIcon:
        break;
    }
    return QString();
}

void TvMessageBox::centreParentInWorkArea(QWidget *parent)
{
    // A box centred on a window that hangs off the screen would hang off
    // too: bring the window back to the middle of the work area first.
    QWidget *window = parent->window();
    const QRect area = TvTitleBarDrag::workArea(window);
    const QRect frame = window->frameGeometry();
    if (area.isEmpty() || area.contains(frame))
        return;
    window->move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}

void TvMessageBox::slotAcceptAll()
{
    done(AcceptAll);
}

void TvMessageBox::slotRejectAll()
{
    done(RejectAll);
}

void TvMessageBox::slotClose()
{
    // The base dialog's close has usually ended the box already; a second
    // done() would report finished() twice.
    if (isVisible() || result() != Closed)
        done(Closed);
}

int TvMessageBox::information(QWidget *parent, const QString &title, const QString &text,
                              const QString &titleBackground, const QString &closeButtonPixmap, int closeButtonStates,
                              const QString &okText, const QString &cancelText, ButtonType type, TextFit fit)
{
    TvMessageBox box(QMessageBox::Information, title, text, titleBackground, closeButtonPixmap, closeButtonStates,
                     okText, cancelText, type, parent, QString(), QString(), fit);
    return box.exec();
}

int TvMessageBox::question(QWidget *parent, const QString &title, const QString &text, const QString &titleBackground,
                           const QString &closeButtonPixmap, int closeButtonStates, const QString &okText,
                           const QString &cancelText)
{
    TvMessageBox box(QMessageBox::Question, title, text, titleBackground, closeButtonPixmap, closeButtonStates, okText,
                     cancelText, OkCancel, parent);
    return box.exec();
}

int TvMessageBox::warning(QWidget *parent, const QString &title, const QString &text, const QString &titleBackground,
                          const QString &closeButtonPixmap, int closeButtonStates, const QString &okText,
                          const QString &cancelText, ButtonType type)
{
    TvMessageBox box(QMessageBox::Warning, title, text, titleBackground, closeButtonPixmap, closeButtonStates, okText,
                     cancelText, type, parent);
    return box.exec();
}

int showInformationBox(QWidget *parent, const QString &title, const QString &text, TvMessageBox::ButtonType type)
{
    return TvMessageBox::information(parent, title, text, skinTitleBackgroundPath(),
                                     skinImagePath(ZelkSkinImages::Close), 2, OkText, CancelText, type);
}

int showWarningBox(QWidget *parent, const QString &title, const QString &text, const QString &okText,
                   const QString &cancelText, TvMessageBox::ButtonType type)
{
    return TvMessageBox::warning(parent, title, text, skinTitleBackgroundPath(), skinImagePath(ZelkSkinImages::Close),
                                 2, okText.isEmpty() ? OkText : okText, cancelText.isEmpty() ? CancelText : cancelText,
                                 type);
}

int showQuestionBox(QWidget *parent, const QString &title, const QString &text)
{
    return TvMessageBox::question(parent, title, text, skinTitleBackgroundPath(), skinImagePath(ZelkSkinImages::Close),
                                  2, OkText, CancelText);
}

int showInformationLines(QWidget *parent, const QString &title, const QStringList &lines)
{
    return TvMessageBox::information(parent, title, lines.join(QLatin1Char('\n')), skinTitleBackgroundPath(),
                                     skinImagePath(ZelkSkinImages::Close), 2, OkText, CancelText,
                                     TvMessageBox::OkOnly, TvMessageBox::Lines);
}
