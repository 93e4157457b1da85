/*
 * Sets the cursor and emits a signal when the mouse enters or leaves, after QPushButton has
 * handled the event itself.
 */
#include "FileTrans/Windows/ZelkFileCustomButton.h"

ZelkFileCustomButton::ZelkFileCustomButton(QWidget *parent)
    : QPushButton(parent)
{
}

void ZelkFileCustomButton::enterEvent(QEvent *event)
{
    setCursor(Qt::PointingHandCursor);
    QPushButton::enterEvent(event);
    emit enterLabel();
}

void ZelkFileCustomButton::leaveEvent(QEvent *event)
{
    setCursor(Qt::ArrowCursor);
    QPushButton::leaveEvent(event);
    emit leaveLabel();
}
