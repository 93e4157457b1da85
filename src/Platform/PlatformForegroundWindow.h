#pragma once

#include <QtGlobal>

// Bringing another program's window to the front, as SetForegroundWindow
// does on Windows: the window is named by its native id (an X11 window id).
namespace PlatformForegroundWindow {

// Raises the window and gives it the input focus when it is shown; asks the
// window manager, where there is one, to activate it. False, and nothing
// changes, when there is no X display or no window of that id.
bool bringForward(quint64 windowId);

} // namespace PlatformForegroundWindow
