#include "Platform/PlatformWindowVisibility.h"

#include "Platform/PlatformXcbAtom.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

struct Disconnect
{
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};

// ICCCM's WM_STATE values of a window a window manager holds.
constexpr uint32_t NormalState = 1;
constexpr uint32_t IconicState = 3;

bool hasProperty(xcb_connection_t *c, xcb_window_t window, const char *name, uint32_t *first = nullptr)
{
    const xcb_atom_t atom = PlatformXcbAtom::named(c, name);
    if (atom == XCB_ATOM_NONE)
        return false;
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
    const bool present = reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4;
    if (present && first)
        *first = *static_cast<const uint32_t *>(xcb_get_property_value(reply));
    std::free(reply);
    return present;
}

// A window manager holds the window: it sets WM_STATE Normal or Iconic on
// the windows it manages (and Withdrawn, or nothing, on those their program
// withdrew) and _NET_WM_DESKTOP on those it places on a workspace. It may
// unmap such a window without the user's asking: minimised, or on a
// workspace other than the current one.
bool heldByWindowManager(xcb_connection_t *c, xcb_window_t window)
{
    uint32_t state = 0;
    if (hasProperty(c, window, "WM_STATE", &state) && (state == NormalState || state == IconicState))
        return true;
    return hasProperty(c, window, "_NET_WM_DESKTOP");
}

} // namespace

namespace PlatformWindowVisibility {

bool nativeIdsNameDisplayWindows()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

QByteArray displayName()
{
    return nativeIdsNameDisplayWindows() ? qgetenv("DISPLAY") : QByteArray();
}

Visibility of(quint64 windowId, const QByteArray &display)
{
    // X11 ids are 29 bits; anything wider names no window.
    if (windowId == 0 || windowId > 0x1fffffff)
        return Visibility::Unknown;
    const QByteArray name = display.isEmpty() ? qgetenv("DISPLAY") : display;
    if (name.isEmpty())
        return Visibility::Unknown;
    std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(name.constData(), nullptr));
    xcb_connection_t *c = connection.get();
    if (xcb_connection_has_error(c))
        return Visibility::Unknown;
    const auto window = xcb_window_t(windowId);
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    if (!attributes)
        return Visibility::Gone;
    const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return viewable || heldByWindowManager(c, window) ? Visibility::Shown : Visibility::NotShown;
}

} // namespace PlatformWindowVisibility
