#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

// The rules the dialog title bars share for dragging their window.
namespace TvTitleBarDrag {

// Work area (screen without the task bar) of the screen the widget is on.
QRect workArea(const QWidget *widget);

// A press starts a drag only left of the close control.
bool inDragArea(const QWidget *bar, int closeWidth, const QPoint &pos);

// The window may not sink to within 20 pixels of the work area's bottom nor
// leave it on the left by more than half its width.
bool targetAllowed(const QWidget *window, const QPoint &target);

// Moves the bar's window by the pointer's way since the press (both in bar
// coordinates) when the target is allowed.
void dragWindow(QWidget *bar, const QPoint &pos, const QPoint &pressPoint);

} // namespace TvTitleBarDrag
