#pragma once

class QWidget;

// A popup menu or a window opened from a tile takes the pointer's events,
// so the tile either never hears that the pointer left it, or hears it
// without the hover event that would repaint it, and keeps drawing its hover
// look. After such a call the tile asks where the pointer is now.
namespace ZelkHoverState {

// Sets the widget's (and its children's) hover state from the pointer's
// position and repaints it.
void settle(QWidget *widget);

// Settles the widget each time the popup hides: for a popup that is shown
// and left to close by itself.
void settleWhenHidden(QWidget *popup, QWidget *widget);

} // namespace ZelkHoverState
