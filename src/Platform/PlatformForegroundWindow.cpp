#include "Platform/PlatformForegroundWindow.h"

#include "Platform/PlatformXcbAtom.h"
#include <QByteArray>
#include <QDeadlineTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <poll.h>

namespace {

struct Disconnect
{
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};

using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// A connection of our own to $DISPLAY, for a window id that can name an X
// window (X11 ids are 29 bits); null otherwise.
Connection connectFor(quint64 windowId)
{
    if (windowId == 0 || windowId > 0x1fffffff || qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    Connection connection(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(connection.get()))
        return nullptr;
    return connection;
}

// Whether the window manager names that request among those it takes.
bool managerTakes(xcb_connection_t *c, xcb_window_t root, xcb_atom_t request)
{
    const xcb_atom_t supported = PlatformXcbAtom::named(c, "_NET_SUPPORTED");
    if (supported == XCB_ATOM_NONE || request == XCB_ATOM_NONE)
        return false;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr);
    bool takes = false;
    if (reply && reply->format == 32) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count && !takes; ++i)
            takes = atoms[i] == request;
    }
    std::free(reply);
    return takes;
}

// The server's time now, as the time stamp of a property change on a window
// of our own (the request carries no user time of its own); 0, "now" to the
// manager, when the server does not tell within a second.
xcb_timestamp_t serverTime(xcb_connection_t *c, xcb_window_t root)
{
    const xcb_atom_t atom = PlatformXcbAtom::named(c, "_ZELK_SERVER_TIME");
    if (atom == XCB_ATOM_NONE)
        return XCB_CURRENT_TIME;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, 0, window, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_EVENT_MASK, &mask);
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, atom, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    const QDeadlineTimer deadline(1000);
    while (time == XCB_CURRENT_TIME && !xcb_connection_has_error(c)) {
        if (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
                if (notify->window == window)
                    time = notify->time;
            }
            std::free(event);
            continue;
        }
        if (deadline.hasExpired())
            break;
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&p, 1, int(deadline.remainingTime()));
    }
    xcb_destroy_window(c, window);
    return time;
}

void sendToManager(xcb_connection_t *c, xcb_window_t root, xcb_window_t window, xcb_atom_t type, uint32_t first,
                   uint32_t second)
{
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = first;
    event.data.data32[1] = second;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
}

// EWMH: a window on every workspace; a request from a pager, which is how
// a user's own requests reach the manager.
constexpr uint32_t AllWorkspaces = 0xffffffff;
constexpr uint32_t FromPager = 2;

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

bool askToBringToUser(quint64 windowId)
{
    const Connection connection = connectFor(windowId);
    xcb_connection_t *c = connection.get();
    if (!c)
        return false;
    const auto window = xcb_window_t(windowId);
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    if (!attributes)
        return false;
    std::free(attributes);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t activeWindow = PlatformXcbAtom::named(c, "_NET_ACTIVE_WINDOW");
    if (!managerTakes(c, root, activeWindow))
        return false;
    const xcb_timestamp_t now = serverTime(c, root);
    const xcb_atom_t workspaceOf = PlatformXcbAtom::named(c, "_NET_WM_DESKTOP");
    uint32_t shown = 0;
    uint32_t workspace = 0;
    if (managerTakes(c, root, workspaceOf) && PlatformXcbAtom::firstValue(c, root, "_NET_CURRENT_DESKTOP", &shown)
        && PlatformXcbAtom::firstValue(c, window, "_NET_WM_DESKTOP", &workspace) && workspace != shown
        && workspace != AllWorkspaces)
        sendToManager(c, root, window, workspaceOf, shown, FromPager);
    sendToManager(c, root, window, activeWindow, FromPager, now);
    // A round trip before leaving: a request still in flight when the
    // client goes may never be carried out.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return true;
}

} // namespace PlatformForegroundWindow
