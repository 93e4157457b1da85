#include "Platform/PlatformForegroundWindow.h"

#include "Platform/PlatformXcbAtom.h"
#include <QByteArray>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct Disconnect
{
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};

} // namespace

namespace PlatformForegroundWindow {

bool bringForward(quint64 windowId)
{
    // X11 ids are 29 bits; anything wider names no window.
    if (windowId == 0 || windowId > 0x1fffffff || qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    // A connection of our own: the program's may be of another platform
    // (offscreen) or busy, and the id belongs to another client anyway.
    std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(nullptr, nullptr));
    xcb_connection_t *c = connection.get();
    if (xcb_connection_has_error(c))
        return false;
    const auto window = xcb_window_t(windowId);
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    if (!attributes)
        return false; // no such window
    const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);

    // Under a window manager it decides: the standard activation request,
    // from a pager-like source so that focus-stealing rules let it through.
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t activeWindow = PlatformXcbAtom::named(c, "_NET_ACTIVE_WINDOW");
    if (screen && activeWindow != XCB_ATOM_NONE) {
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = activeWindow;
        event.data.data32[0] = 2;
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
    }
    // Without one the window is restacked directly and takes the focus.
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    if (viewable)
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    // A round trip before leaving: a request still in flight when the
    // client goes may never be carried out.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return true;
}

} // namespace PlatformForegroundWindow
