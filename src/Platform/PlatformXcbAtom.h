#pragma once

#include <xcb/xcb.h>

namespace PlatformXcbAtom {

// The atom of that name on this connection (made if missing); XCB_NONE when
// the server does not answer.
xcb_atom_t named(xcb_connection_t *c, const char *name);

} // namespace PlatformXcbAtom
