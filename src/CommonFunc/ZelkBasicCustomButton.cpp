/*
 * Styles a small push button through style sheets in two variants, blue on white and white on
 * blue. The constructor applies the first, setPressed swaps in the second, and the enter and leave
 * events set the cursor and then emit a signal.
 */
#include "CommonFunc/ZelkBasicCustomButton.h"

ZelkBasicCustomButton::ZelkBasicCustomButton(QWidget *parent)
    : QPushButton(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(20, 27);
    setStyleSheet(normalStyle());
}

ZelkBasicCustomButton::~ZelkBasicCustomButton() = default;

QString ZelkBasicCustomButton::normalStyle()
{
    return QStringLiteral(
        "QPushButton {font-family: '微软雅黑'; font-size: 12px;border-radius:2px;color:#1580e8;background: #ffffff;"
        "border-style: solid; border-color:#1580e8; border-width: 1px 1px 1px 1px;}"
        "QPushButton:hover {background: #2f7ebe;color:rgb(255,255,255);border-style: solid; border-color:#3783dd; "
        "border-width: 1px 1px 1px 1px;}");
}

QString ZelkBasicCustomButton::pressedStyle()
{
    // The plain and the hover rule hold the same colours, so the mouse does not change the look
    // while this sheet is set.
    return QStringLiteral(
        "QPushButton {font-family: '微软雅黑'; font-size: 12px;border-radius:2px;color:rgb(255,255,255);background: #2f7ebe;"
        "border-style: solid; border-color:#3783dd; border-width: 1px 1px 1px 1px;}"
        "QPushButton:hover {background: #2f7ebe;color:rgb(255,255,255);border-style: solid; border-color:#3783dd; "
        "border-width: 1px 1px 1px 1px;}");
}

void ZelkBasicCustomButton::setPressed()
{
    // This replaces the whole sheet and lasts until another one is set, for example normalStyle().
    setStyleSheet(pressedStyle());
}

// Has no effect; the look comes from the style sheets alone.
void ZelkBasicCustomButton::setBtnImage(const QString &, int)
{
}

void ZelkBasicCustomButton::enterEvent(QEvent *event)
{
    setCursor(Qt::PointingHandCursor);
    QPushButton::enterEvent(event);
    emit enterLabel();
}

void ZelkBasicCustomButton::leaveEvent(QEvent *event)
{
    setCursor(Qt::ArrowCursor);
    QPushButton::leaveEvent(event);
    emit leaveLabel();
}
