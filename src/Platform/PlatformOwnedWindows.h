#pragma once

#include <qnamespace.h>

class QWindow;

// Owned top-level windows are tool windows of their owner, as Windows keeps
// them: stacked directly above it (so another program's window that comes
// above the owner comes above them too) and hidden while it is minimised or
// unmapped, back as they were when it returns. Windows that stay on top stay
// above every other program's window.
//
// On X the kept windows are meant to bypass the window manager
// (Qt::X11BypassWindowManagerHint): a manager stacks what it manages by
// rules of its own (some put a focused, undecorated window that covers the
// screen above everything), so the order is kept here, with any window
// manager or none, by PlatformStackKeeper on a thread of its own. Nothing
// takes the focus. On platforms without X nothing changes.
//
// A window manager that puts every override-redirect window back above the
// topmost window it manages, whenever its stack changes, leaves no place
// under another program's window to a window that bypasses it: there the
// owned windows are managed tool windows, transient for their owner, that
// never take the focus, and the manager keeps them above the owner and
// hides them with it.
namespace PlatformOwnedWindows {

// The flags of an owned window for the window manager running now: set
// them before the window is first shown.
Qt::WindowFlags ownedWindowFlags();

// Keeps owned directly above owner from now on, for as long as both exist,
// and hides it (on the screen only: for the program it stays shown) while
// the owner is hidden, minimised or unmapped. Owned windows may own others
// in turn; they are put back in the order they were registered.
void keepAbove(QWindow *owned, QWindow *owner);

// While held, owned stays on the screen where it is when its owner goes,
// and what it owns with it; let go while the owner is gone, it leaves the
// screen then. One that has left already stays gone until the owner returns.
void holdOnScreen(QWindow *owned, bool held);

// Keeps window above every other mapped window that is not override-redirect
// (so above every window a window manager manages; menus and tool tips stay
// above it), for as long as it exists, whatever its owner does.
void keepOnTop(QWindow *window);

} // namespace PlatformOwnedWindows
