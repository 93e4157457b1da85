#pragma once

class QWindow;

// Owned top-level windows stay above their owner, as Windows keeps them.
// An X server without a window manager stacks windows only as they are
// raised, so a raise of the owner (by this program or another) would bury
// the windows it owns; here every restack of an owner raises its owned
// windows again, in the order they were registered. Owned windows may own
// others in turn. Under a window manager, and on platforms without X
// events, nothing changes.
namespace PlatformOwnedWindows {

// Keeps owned above owner from now on, for as long as both exist.
void keepAbove(QWindow *owned, QWindow *owner);

} // namespace PlatformOwnedWindows
