/*
 * Accepts drags over the list by the shared acceptance rules and passes positions and dropped URLs
 * on as signals.
 */
#include "FileTrans/Windows/OrgPanel/ZelkScrollArea.h"

#include "FileTrans/Windows/OrgPanel/ZelkDragAcceptance.h"

#include <QDropEvent>
#include <QMimeData>

ZelkScrollArea::ZelkScrollArea(QWidget *parent)
    : QScrollArea(parent)
{
    setAcceptDrops(true);
}

void ZelkScrollArea::dragEnterEvent(QDragEnterEvent *event)
{
    ZelkDragAcceptance::enter(event, this);
}

void ZelkScrollArea::dragMoveEvent(QDragMoveEvent *event)
{
    if (ZelkDragAcceptance::move(event))
        emit sigDropMoveEvent(event->pos());
}

void ZelkScrollArea::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // A drop without URLs, such as plain text, is not reported.
    if (!urls.isEmpty())
        emit sigDropEvent(urls);
}
