/*
 * Looks up X atoms by name and reads the first value of a window property, waiting on the server
 * for each reply, so one firstValue call can take two round trips.
 */
#include "Platform/PlatformXcbAtom.h"

#include <QX11Info>

#include <cstdlib>
#include <cstring>

namespace PlatformXcbAtom {

xcb_connection_t *programsConnection()
{
    return QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr;
}

xcb_atom_t named(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_NONE);
    std::free(reply);
    return atom;
}

bool firstValue(xcb_connection_t *c, xcb_window_t window, const char *name, uint32_t *first)
{
    const xcb_atom_t atom = named(c, name);
    if (atom == XCB_ATOM_NONE)
        return false;
    // An error (a window gone) comes back here, not to the event queue of
    // a connection the program shares with its toolkit.
    xcb_generic_error_t *error = nullptr;
    // Offset and length count 32-bit units: 0 and 1 fetch at most the first four bytes.
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), &error);
    std::free(error);
    // A missing property still gets a reply, with format 0; an empty one has length 0. Both count
    // as absent and leave *first untouched.
    const bool present = reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4;
    if (present && first)
        *first = *static_cast<const uint32_t *>(xcb_get_property_value(reply));
    // The value lies inside the reply, so it is copied out before this.
    std::free(reply);
    return present;
}

} // namespace PlatformXcbAtom
