#pragma once

class QWindow;

// Owned top-level windows stay above their owner, as Windows keeps them, and
// windows that stay on top stay above every other program's window.
//
// On X the stacking is watched from a connection of its own: whenever the
// root's children change place (this program, another one or a window
// manager raised one, or a window was mapped), the kept windows are put back.
// A window manager stacks the windows it manages by rules of its own (some
// take a focused, undecorated window that covers the screen for a full-screen
// one and put it above everything they manage), so the kept windows are meant
// to bypass it (Qt::X11BypassWindowManagerHint): then the order here is the
// order on the screen, with any window manager or none. Nothing takes the
// focus. On platforms without X nothing changes.
namespace PlatformOwnedWindows {

// Keeps owned above owner from now on, for as long as both exist. Owned
// windows may own others in turn; they are put back in the order they were
// registered.
void keepAbove(QWindow *owned, QWindow *owner);

// Keeps window above every other mapped window that is not override-redirect
// (so above every window a window manager manages; menus and tool tips stay
// above it), for as long as it exists.
void keepOnTop(QWindow *window);

} // namespace PlatformOwnedWindows
