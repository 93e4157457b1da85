#include "Platform/PlatformXcbAtom.h"

#include <cstdlib>
#include <cstring>

namespace PlatformXcbAtom {

xcb_atom_t named(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_NONE);
    std::free(reply);
    return atom;
}

} // namespace PlatformXcbAtom
