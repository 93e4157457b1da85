/*
 * Moves a dialog by its title bar. A left press records where the dialog's frame was grabbed, and
 * each move with the left button held subtracts that offset from the cursor position and clamps
 * the result. A move therefore relies on the offset left by the press before it.
 */
#include "CommonFunc/ZelkBaseDialogTitle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

#include "Controls/TvTitleBarDrag.h"

ZelkBaseDialogTitle::ZelkBaseDialogTitle(QWidget *dialog, QWidget *parent)
    : QWidget(parent)
    , m_dialog(dialog)
{
    setCursor(Qt::PointingHandCursor);
}

void ZelkBaseDialogTitle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // With the frame at (100, 50) and a press at (130, 60) the offset is (30, 10); subtracting
        // it during a move keeps the grabbed point under the cursor.
        const QPoint offset = event->globalPos() - m_dialog->frameGeometry().topLeft();
        m_pressOffsetX = offset.x();
        m_pressOffsetY = offset.y();
        setCursor(Qt::ClosedHandCursor);
        QWidget::mousePressEvent(event);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ZelkBaseDialogTitle::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton) {
        // The whole title bar stays inside the work area; the content may
        // hang below its bottom.
        const QRect area = TvTitleBarDrag::workArea(m_dialog);
        int x = event->globalPos().x() - m_pressOffsetX;
        int y = event->globalPos().y() - m_pressOffsetY;
        // The edge is computed by hand because QRect::right() gives x + width - 1. With a right
        // edge of 1920 and a bar 400 wide, x = 1600 becomes 1520.
        const int right = area.x() + area.width();
        const int bottom = area.y() + area.height();
        if (x < area.x())
            x = area.x();
        else if (x + width() > right)
            x = right - width();
        if (y < area.y())
            y = area.y();
        else if (y + height() > bottom)
            y = bottom - height();
        m_dialog->move(x, y);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void ZelkBaseDialogTitle::mouseReleaseEvent(QMouseEvent *event)
{
    setCursor(Qt::PointingHandCursor);
    QWidget::mouseReleaseEvent(event);
}

void ZelkBaseDialogTitle::paintEvent(QPaintEvent *)
{
    // Lets the style sheet's "#m_pTitleWidget" rules draw the bar.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
