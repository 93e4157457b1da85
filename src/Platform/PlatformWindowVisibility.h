#pragma once

#include <QByteArray>
#include <QtGlobal>

// Whether a window of another process is on the screen, asked of the
// display it lives on rather than of that process, which may be too busy to
// answer. On X a window is named by its X window id and its display's name.
namespace PlatformWindowVisibility {

enum class Visibility {
    Shown,    // viewable, or held by a window manager (minimised, on another
              // workspace): the user has it on the desktop
    NotShown, // unmapped and held by no window manager, or inside an
              // unmapped window
    Gone,     // no such window on that display
    Unknown,  // no display to ask, a display that cannot be reached or
              // does not answer in time, or no id to ask about
};

// Whether the native ids of this process's windows name them on a display
// that other processes can ask (true on X).
bool nativeIdsNameDisplayWindows();

// The name of the display this process's windows live on, as another
// process of the user reaches it; empty where there is none.
QByteArray displayName();

// The window's state on that display (empty: $DISPLAY), through a
// connection of its own; nothing is asked of the window's process. Takes two
// seconds at most, whatever the display does.
Visibility of(quint64 windowId, const QByteArray &display = QByteArray());

} // namespace PlatformWindowVisibility
