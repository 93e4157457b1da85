#include "Platform/PlatformForegroundWindow.h"

#include "Platform/PlatformXcbAtom.h"

#include <QGuiApplication>
#include <QVector>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace {

// EWMH: a window on every workspace; a request from a pager, which is how
// a user's own requests reach the manager.
constexpr uint32_t AllWorkspaces = 0xffffffff;
constexpr uint32_t FromPager = 2;

// What the window manager running now takes, read once per request: one
// may have come or gone since the last.
struct Manager
{
    xcb_connection_t *c = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_atom_t activeWindow = XCB_ATOM_NONE; // XCB_ATOM_NONE: no manager takes it
    xcb_atom_t workspaceOf = XCB_ATOM_NONE;

    // The program's own connection; none on another platform.
    static Manager ofThisDisplay()
    {
        Manager m;
        if (!(m.c = PlatformXcbAtom::programsConnection()))
            return m;
        m.root = xcb_window_t(QX11Info::appRootWindow());
        const xcb_atom_t supported = PlatformXcbAtom::named(m.c, "_NET_SUPPORTED");
        const xcb_atom_t active = PlatformXcbAtom::named(m.c, "_NET_ACTIVE_WINDOW");
        const xcb_atom_t desktop = PlatformXcbAtom::named(m.c, "_NET_WM_DESKTOP");
        if (supported == XCB_ATOM_NONE)
            return m;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m.c, xcb_get_property(m.c, 0, m.root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr);
        if (reply && reply->format == 32) {
            const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            const auto *end = atoms + xcb_get_property_value_length(reply) / 4;
            if (active != XCB_ATOM_NONE && std::find(atoms, end, active) != end)
                m.activeWindow = active;
            if (desktop != XCB_ATOM_NONE && std::find(atoms, end, desktop) != end)
                m.workspaceOf = desktop;
        }
        std::free(reply);
        return m;
    }

    void send(xcb_window_t window, xcb_atom_t type, uint32_t first, uint32_t second) const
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

    // Each window the manager keeps on another workspace goes to the one
    // shown; the manager marks the windows it holds with their workspace.
    void moveToShownWorkspace(const QVector<xcb_window_t> &windows) const
    {
        uint32_t shown = 0;
        if (workspaceOf == XCB_ATOM_NONE || !PlatformXcbAtom::firstValue(c, root, "_NET_CURRENT_DESKTOP", &shown))
            return;
        for (const xcb_window_t window : windows) {
            uint32_t workspace = 0;
            if (PlatformXcbAtom::firstValue(c, window, "_NET_WM_DESKTOP", &workspace) && workspace != shown
                && workspace != AllWorkspaces)
                send(window, workspaceOf, shown, FromPager);
        }
    }

    // What belongs to the window onto the workspace shown; then the window
    // activated, and its modal dialog after it, which takes the focus.
    // Without a manager they are raised and focused directly.
    void bring(const QVector<xcb_window_t> &windows, xcb_window_t modal = XCB_WINDOW_NONE) const
    {
        QVector<xcb_window_t> activated{windows.constFirst()};
        if (modal != XCB_WINDOW_NONE)
            activated.append(modal);
        if (activeWindow != XCB_ATOM_NONE) {
            moveToShownWorkspace(windows);
            // The request carries no user time of its own: the server's time
            // now, which the program's toolkit reads on this connection.
            const auto now = xcb_timestamp_t(QX11Info::getTimestamp());
            for (const xcb_window_t window : activated)
                send(window, activeWindow, FromPager, now);
        } else {
            const uint32_t above = XCB_STACK_MODE_ABOVE;
            for (const xcb_window_t window : activated)
                xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
            bool viewable = false;
            if (exists(activated.constLast(), &viewable) && viewable)
                xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, activated.constLast(), XCB_CURRENT_TIME);
        }
        xcb_flush(c);
    }

    // Whether the window exists and is viewable; an error for a window that
    // names none comes back here rather than to the toolkit's event queue.
    bool exists(xcb_window_t window, bool *isViewable = nullptr) const
    {
        xcb_generic_error_t *error = nullptr;
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &error);
        std::free(error);
        if (isViewable)
            *isViewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        const bool found = attributes != nullptr;
        std::free(attributes);
        return found;
    }
};

// The window first, then the program's shown windows that belong to it:
// those transient for it, or for the hidden window that owns it (a dialog
// made for the owner is the main window's to the user).
struct Belonging
{
    QVector<xcb_window_t> windows;
    xcb_window_t modal = XCB_WINDOW_NONE; // among them, the one that blocks the rest
};

Belonging withWhatBelongs(QWindow *window)
{
    Belonging belonging;
    belonging.windows.append(xcb_window_t(window->winId()));
    QWindow *owner = window->transientParent();
    if (owner && owner->isVisible())
        owner = nullptr;
    for (QWindow *other : QGuiApplication::topLevelWindows()) {
        if (other == window || !other->isVisible() || !other->handle())
            continue;
        for (QWindow *parent = other->transientParent(); parent; parent = parent->transientParent()) {
            if (parent != window && parent != owner)
                continue;
            belonging.windows.append(xcb_window_t(other->winId()));
            if (other == QGuiApplication::modalWindow())
                belonging.modal = xcb_window_t(other->winId());
            break;
        }
    }
    return belonging;
}

bool isShownX11Window(QWindow *window)
{
    return window && window->isVisible() && window->handle() && PlatformXcbAtom::programsConnection();
}

} // namespace

namespace PlatformForegroundWindow {

void moveToShownWorkspace(QWindow *window)
{
    if (!isShownX11Window(window))
        return;
    const Manager manager = Manager::ofThisDisplay();
    manager.moveToShownWorkspace(withWhatBelongs(window).windows);
    xcb_flush(manager.c);
}

bool bringToUser(QWindow *window)
{
    if (!isShownX11Window(window))
        return false;
    const Manager manager = Manager::ofThisDisplay();
    if (!manager.c)
        return false;
    const Belonging belonging = withWhatBelongs(window);
    manager.bring(belonging.windows, belonging.modal);
    return true;
}

bool bringToUser(quint64 windowId)
{
    // X11 ids are 29 bits; anything wider names no window.
    if (windowId == 0 || windowId > 0x1fffffff)
        return false;
    const Manager manager = Manager::ofThisDisplay();
    if (!manager.c || !manager.exists(xcb_window_t(windowId)))
        return false;
    manager.bring({xcb_window_t(windowId)});
    return true;
}

} // namespace PlatformForegroundWindow
