#pragma once

#include <QtGlobal>

class QWindow;

// Bringing a window to the user, as SetForegroundWindow does on Windows: one
// of this process's, or another program's that another program asked for.
// Every request goes over the program's own connection to its display, in
// the order asked: there is no connection of its own to wait for, and a
// request made before the program shows a window reaches the window manager
// before what showing it asks. Without an X display of the program's own
// (another platform, offscreen) nothing is asked.
namespace PlatformForegroundWindow {

// Before the program shows one of its windows: the window and what belongs
// to it (its transient windows, and those of the hidden window that owns
// it), where the window manager keeps them on a workspace other than the one
// shown, are moved to that one, as a pager asks. A manager that answers the
// activation of a window on another workspace by taking the user there then
// has nowhere to take the user. Windows not held by a manager stay as they
// are.
void moveToShownWorkspace(QWindow *window);

// Asks the window manager to bring the window to the user as the user's own
// request would: onto the workspace shown with what belongs to it, then
// activated (its modal dialog last, so that the dialog has the focus), as a
// pager asks, stamped with the server's time now so that no rule against
// stealing the focus holds it back. Without a window manager the window is
// raised and given the focus. False, and nothing is asked, for a window not
// shown or without a display of the program's own.
bool bringToUser(QWindow *window);

// The same for another program's window, named by its X window id; false
// also for an id that names no window.
bool bringToUser(quint64 windowId);

} // namespace PlatformForegroundWindow
