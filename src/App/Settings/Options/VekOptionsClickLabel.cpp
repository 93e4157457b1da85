/*
 * Switches a label's colours on hover unless it is selected. A left press sets the flag before
 * Clicked goes out, so receivers already see the label as selected.
 */
#include "App/Settings/Options/VekOptionsClickLabel.h"

#include <QMouseEvent>

VekOptionsClickLabel::VekOptionsClickLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setFixedHeight(30);
    setIndent(20);
    setCursor(Qt::PointingHandCursor);
}

void VekOptionsClickLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setStyleSheet(QStringLiteral("color:white;background-color:#E5E5E5"));
    m_bSelected = true;
    emit Clicked(this);
}

void VekOptionsClickLabel::enterEvent(QEvent *event)
{
    if (!m_bSelected)
        setStyleSheet(QStringLiteral("background-color:#f0f0f0"));
    QLabel::enterEvent(event);
}

void VekOptionsClickLabel::leaveEvent(QEvent *event)
{
    // setSelected(false) changes only the flag; the selected colours remain until an enter or
    // leave event restyles the label.
    if (!m_bSelected)
        setStyleSheet(QStringLiteral("color:#000000;"));
    QLabel::leaveEvent(event);
}
