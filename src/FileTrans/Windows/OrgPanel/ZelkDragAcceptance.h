#pragma once

class QDragEnterEvent;
class QDragMoveEvent;
class QObject;

// How the tiles, the strips and the panel's scroll area take a drag: urls
// always, text, images, colours and HTML only on entry (they never drop).
namespace ZelkDragAcceptance {

void enter(QDragEnterEvent *event, const QObject *who);
// True when the drag carries a non-empty url list (worth a move signal).
bool move(QDragMoveEvent *event);

} // namespace ZelkDragAcceptance
