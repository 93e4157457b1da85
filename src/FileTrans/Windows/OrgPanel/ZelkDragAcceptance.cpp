/*
 * Decides which drags are accepted on entry and on movement, working only from the event's mime
 * data. Both functions keep no state, so widgets can share them.
 */
#include "FileTrans/Windows/OrgPanel/ZelkDragAcceptance.h"

#include <QDebug>
#include <QDragEnterEvent>
#include <QMimeData>

namespace ZelkDragAcceptance {

void enter(QDragEnterEvent *event, const QObject *who)
{
    const QMimeData *data = event->mimeData();
    if (data->hasUrls()) {
        event->acceptProposedAction();
        return;
    }
    qDebug() << who->metaObject()->className() << "drag without files entered:" << data->formats();
    if (data->hasText() || data->hasImage() || data->hasColor() || data->hasHtml())
        event->acceptProposedAction();
}

bool move(QDragMoveEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data->hasUrls())
        return false;
    event->acceptProposedAction();
    // hasUrls() only tests that the format is offered, so the list can still be empty.
    return !data->urls().isEmpty();
}

} // namespace ZelkDragAcceptance
