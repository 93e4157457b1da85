#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Where windows open when nobody placed them: a dialog centred on its
// parent, any other window centred on the work area of the screen the main
// window is on, a second window of the same kind offset from the first.
// One event filter on the application does it for every window shown
// without an explicit move; windows that place themselves keep their place.
namespace ZelkWindowPlacement {

// The offset of each further window of the same kind.
constexpr int CascadeStep = 28;

// The top-left corner for a window of the given frame size: centred on
// parent (when valid) else on the work area, moved by `cascade` steps, and
// kept inside the work area.
QPoint place(const QSize &frame, const QRect &parent, const QRect &workArea, int cascade);

// Installs the filter on the running application (once per process).
void install();

// The window whose screen top-level windows open on (the main window).
void setMainWindow(QWidget *window);

// The work area of the main window's screen (the primary screen without one).
QRect workArea();

// Shows a window asked for again: restored, raised and activated.
void bringToFront(QWidget *window);

// Shows `window` beside `anchor` (right of it where it fits, else left,
// else cascaded over it), for a window that belongs to another one without
// being its child.
void showBeside(QWidget *window, QWidget *anchor);

} // namespace ZelkWindowPlacement
