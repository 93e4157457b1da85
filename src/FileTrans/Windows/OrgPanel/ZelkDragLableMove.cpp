/*
 * Turns drags and mouse presses on a label into an on/off report with a matching frame. Presses,
 * releases and drag events go through highlight, which restyles the label and emits sigDropEnter,
 * so the look and the report change together. Drag moves and dropped URLs leave through signals of
 * their own.
 */
#include "FileTrans/Windows/OrgPanel/ZelkDragLableMove.h"

#include "FileTrans/Windows/OrgPanel/ZelkDragAcceptance.h"
#include "FileTrans/Windows/OrgPanel/ZelkDragLable.h"

#include <QDropEvent>
#include <QMimeData>

ZelkDragLableMove::ZelkDragLableMove(QWidget *parent)
    : QLabel(parent)
{
    // The sheet in highlight selects by this object name; under another name its frame would not
    // show.
    setObjectName(QStringLiteral("ZelkDragLableMove"));
    setStyleSheet(ZelkDragLable::normalStyle());
}

void ZelkDragLableMove::highlight(bool on)
{
    setStyleSheet(on ? QStringLiteral("#ZelkDragLableMove{background: transparent;border-radius:0px; border-style: "
                                      "outset; border-color:rgb(85,85,85); border-width: 1px 1px 1px 1px;}")
                     : ZelkDragLable::normalStyle());
    emit sigDropEnter(on);
}

void ZelkDragLableMove::mousePressEvent(QMouseEvent *event)
{
    highlight(true);
    QLabel::mousePressEvent(event);
}

void ZelkDragLableMove::mouseReleaseEvent(QMouseEvent *event)
{
    highlight(false);
    QLabel::mouseReleaseEvent(event);
}

void ZelkDragLableMove::dragEnterEvent(QDragEnterEvent *event)
{
    highlight(true);
    ZelkDragAcceptance::enter(event, this);
}

void ZelkDragLableMove::dragMoveEvent(QDragMoveEvent *event)
{
    if (ZelkDragAcceptance::move(event))
        emit sigDropMoveEvent(event->pos());
}

void ZelkDragLableMove::dragLeaveEvent(QDragLeaveEvent *event)
{
    highlight(false);
    QLabel::dragLeaveEvent(event);
}

void ZelkDragLableMove::dropEvent(QDropEvent *event)
{
    // Qt sends no leave event after a drop, so the highlighted state has to end here.
    highlight(false);
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty())
        emit sigDropEvent(urls);
}
