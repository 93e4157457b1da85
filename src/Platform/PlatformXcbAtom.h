#pragma once

#include <xcb/xcb.h>

namespace PlatformXcbAtom {

// The program's own connection to its display, on which the GUI thread asks
// what it needs of it: a connection of its own would be one more wait on a
// display that may take new connections slowly or never. Null off X.
xcb_connection_t *programsConnection();

// The atom of that name on this connection (made if missing); XCB_NONE when
// the server does not answer.
xcb_atom_t named(xcb_connection_t *c, const char *name);

// Whether the window has the property of that name with 32-bit values; its
// first value in *first when asked for.
bool firstValue(xcb_connection_t *c, xcb_window_t window, const char *name, uint32_t *first = nullptr);

} // namespace PlatformXcbAtom
