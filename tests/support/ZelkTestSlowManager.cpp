/*
 * Plays the window manager of an X display, so that other clients' map and configure requests come
 * here instead of being carried out by the server. start claims the root and launches the thread;
 * run passes configure requests on at once and holds each map request until its delay is over.
 * stop sets the flag, lets run map what is still waiting, and closes the connection only after the
 * join.
 */
#include "ZelkTestSlowManager.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include <poll.h>

namespace {

struct PendingMap
{
    // The window to map and the earliest time to do it, on the steady clock so that a change of
    // the system time does not shift it.
    xcb_window_t window;
    std::chrono::steady_clock::time_point due;
};

} // namespace

ZelkTestSlowManager::~ZelkTestSlowManager()
{
    stop();
}

bool ZelkTestSlowManager::start(int mapDelayMs)
{
    auto *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    // X lets only one client at a time select this mask on a window. The checked request waits for
    // the server's verdict, so a manager already running shows up here as an error.
    xcb_generic_error_t *error =
        xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask));
    if (error) {
        std::free(error);
        xcb_disconnect(c);
        return false;
    }
    m_connection = c;
    m_mapDelayMs = mapDelayMs;
    m_stop = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

void ZelkTestSlowManager::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_connection) {
        xcb_disconnect(static_cast<xcb_connection_t *>(m_connection));
        m_connection = nullptr;
    }
}

void ZelkTestSlowManager::run()
{
    auto *c = static_cast<xcb_connection_t *>(m_connection);
    std::vector<PendingMap> pending;
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    while (!xcb_connection_has_error(c)) {
        // Read once per round: a stop that arrives midway takes effect in the next round, so the
        // loop cannot end before a full pass has mapped all that is pending.
        const bool stopping = m_stop;
        ::poll(&p, 1, 5);
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_MAP_REQUEST) {
                const auto *e = reinterpret_cast<xcb_map_request_event_t *>(event);
                pending.push_back(
                    {e->window, std::chrono::steady_clock::now() + std::chrono::milliseconds(m_mapDelayMs)});
            } else if (type == XCB_CONFIGURE_REQUEST) {
                const auto *e = reinterpret_cast<xcb_configure_request_event_t *>(event);
                // The values follow the mask's bits in order, as the request had them.
                uint32_t values[7];
                // n counts the values filled in. A request for x and height alone gives values[0]
                // = x and values[1] = height; a gap for the unset y would shift the height out of
                // place.
                int n = 0;
                const uint16_t mask = e->value_mask;
                if (mask & XCB_CONFIG_WINDOW_X)
                    values[n++] = uint32_t(int32_t(e->x));
                if (mask & XCB_CONFIG_WINDOW_Y)
                    values[n++] = uint32_t(int32_t(e->y));
                if (mask & XCB_CONFIG_WINDOW_WIDTH)
                    values[n++] = e->width;
                if (mask & XCB_CONFIG_WINDOW_HEIGHT)
                    values[n++] = e->height;
                if (mask & XCB_CONFIG_WINDOW_BORDER_WIDTH)
                    values[n++] = e->border_width;
                if (mask & XCB_CONFIG_WINDOW_SIBLING)
                    values[n++] = e->sibling;
                if (mask & XCB_CONFIG_WINDOW_STACK_MODE)
                    values[n++] = e->stack_mode;
                xcb_configure_window(c, e->window, mask, values);
            }
            std::free(event);
        }
        const auto now = std::chrono::steady_clock::now();
        for (auto it = pending.begin(); it != pending.end();) {
            // With a delay of 200 ms, a request taken at 1000 ms is mapped in the first round at
            // or after 1200 ms, or at once when stopping.
            if (stopping || it->due <= now) {
                xcb_map_window(c, it->window);
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        // xcb only buffers requests. The flush sends them before the next poll, and before the
        // loop ends on a stop.
        xcb_flush(c);
        if (stopping)
            break;
    }
}
