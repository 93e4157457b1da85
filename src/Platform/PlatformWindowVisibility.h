#pragma once

#include <QtGlobal>

// Whether a window of another process is on the screen, asked of the
// display rather than of that process, which may be too busy to answer.
// On X a window is named by its X window id.
namespace PlatformWindowVisibility {

enum class Visibility {
    Shown,    // viewable, or minimised (iconic): the user has it on the screen
    NotShown, // unmapped, inside an unmapped window, or no such window
    Unknown,  // no display to ask, or no id to ask about
};

// Whether the native ids of this process's windows name them on a display
// that other processes can ask (true on X).
bool nativeIdsNameDisplayWindows();

// The window's state on the display ($DISPLAY), through a connection of its
// own; nothing is asked of the window's process.
Visibility of(quint64 windowId);

} // namespace PlatformWindowVisibility
