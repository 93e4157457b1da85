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

// ICCCM's WM_STATE of a window a window manager has iconified.
constexpr uint32_t IconicState = 3;

bool isIconic(xcb_connection_t *c, xcb_window_t window)
{
    const xcb_atom_t wmState = PlatformXcbAtom::named(c, "WM_STATE");
    if (wmState == XCB_ATOM_NONE)
        return false;
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, wmState, wmState, 0, 1), nullptr);
    const bool iconic = reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4
                        && *static_cast<const uint32_t *>(xcb_get_property_value(reply)) == IconicState;
    std::free(reply);
    return iconic;
}

} // namespace

namespace PlatformWindowVisibility {

bool nativeIdsNameDisplayWindows()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

Visibility of(quint64 windowId)
{
    // X11 ids are 29 bits; anything wider names no window.
    if (windowId == 0 || windowId > 0x1fffffff || qEnvironmentVariableIsEmpty("DISPLAY"))
        return Visibility::Unknown;
    std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(nullptr, nullptr));
    xcb_connection_t *c = connection.get();
    if (xcb_connection_has_error(c))
        return Visibility::Unknown;
    const auto window = xcb_window_t(windowId);
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    if (!attributes)
        return Visibility::NotShown; // the window has gone
    const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    // A window manager unmaps a minimised window; it is still the user's,
    // as a minimised window stays visible on Windows.
    return viewable || isIconic(c, window) ? Visibility::Shown : Visibility::NotShown;
}

} // namespace PlatformWindowVisibility
