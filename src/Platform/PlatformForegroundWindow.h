#pragma once

#include <QtGlobal>

// Bringing a window to the front, as SetForegroundWindow does on Windows:
// another program's, or one of this process's that another program asked
// for. The window is named by its native id (an X11 window id).
namespace PlatformForegroundWindow {

// Raises the window and gives it the input focus when it is shown; asks the
// window manager, where there is one, to activate it. False, and nothing
// changes, when there is no X display or no window of that id.
bool bringForward(quint64 windowId);

// Asks the window manager to bring the window to the user as the user's own
// request would: onto the workspace shown, then activated, as a pager asks,
// stamped with the server's time now so that no rule against stealing the
// focus holds it back. Managers act only on windows they hold. The window is
// moved first because some activate a window on another workspace by
// taking the user there, others leave it there and only mark it. False, and
// nothing is asked, without an X display, a window of that id, or a window
// manager that takes such requests.
bool askToBringToUser(quint64 windowId);

} // namespace PlatformForegroundWindow
