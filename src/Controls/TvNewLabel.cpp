#include "Controls/TvNewLabel.h"

#include <QMouseEvent>

TvNewLabel::TvNewLabel(QWidget *parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void TvNewLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // Taken here, so the button the badge sits on sees no click of its own.
    event->accept();
    if (rect().contains(event->pos()) && event->button() == Qt::LeftButton)
        emit clicked();
}
