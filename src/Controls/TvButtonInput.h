#pragma once

class QCursor;
class QKeyEvent;
class QWidget;

// The pointer and key rules the image buttons share. Their state stays in
// the buttons (the exported one keeps it as members in a fixed order); these
// work on it.
namespace TvButtonInput {

// Hover on; when the button is enabled, the hover cursor (unless the button
// keeps its cursor) and a repaint.
void enter(QWidget *button, bool &hovering, bool changeCursor, const QCursor &hoverCursor);

// Hover off, the arrow cursor and a repaint.
void leave(QWidget *button, bool &hovering);

// The buttons act on the mouse only: the space key is accepted and goes no
// further (true); any other key is the base button's (false).
bool swallowKey(QKeyEvent *event);

} // namespace TvButtonInput
