/*
 * Turns mouse, menu and drag events into signals and leaves their meaning to the receiver. Mouse
 * events also go on to QTableWidget, so selection keeps working; the menu and drag handlers
 * replace the base behaviour, and a drop changes nothing in the table.
 */
#include "FileTrans/Windows/ZelkTableWidget.h"

#include <QContextMenuEvent>
#include <QDebug>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>

ZelkTableWidget::ZelkTableWidget(QWidget *parent)
    : QTableWidget(parent)
{
}

void ZelkTableWidget::mousePressEvent(QMouseEvent *event)
{
    // Emitted before the base class handles the press, so a directly connected slot still sees the
    // previous selection.
    if (event->button() == Qt::LeftButton)
        emit sigClick(0);
    else if (event->button() == Qt::RightButton)
        emit sigClick(1);
    QTableWidget::mousePressEvent(event);
}

void ZelkTableWidget::mouseReleaseEvent(QMouseEvent *event)
{
    QTableWidget::mouseReleaseEvent(event);
    // A release outside the table, after dragging away, does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
        emit sigClickRelease();
}

void ZelkTableWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends a normal press first, so a left double click reports sigClick(0), then sigClick(1).
    emit sigClick(1);
    QTableWidget::mouseDoubleClickEvent(event);
}

void ZelkTableWidget::contextMenuEvent(QContextMenuEvent *event)
{
    if (itemAt(event->pos()))
        emit sigClickMenu();
    else
        emit sigRightClickBlank();
}

void ZelkTableWidget::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (data->hasUrls()) {
        event->acceptProposedAction();
        return;
    }
    qDebug() << "file table: a drag without files entered";
    // Text, images and the like are accepted on entry but refused by dragMoveEvent.
    if (data->hasText() || data->hasImage() || data->hasColor() || data->hasHtml())
        event->acceptProposedAction();
}

void ZelkTableWidget::dragMoveEvent(QDragMoveEvent *event)
{
    // Only files can be dropped.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void ZelkTableWidget::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty())
        emit sigDropEvent(urls);
}
