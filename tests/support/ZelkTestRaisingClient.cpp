/*
 * Keeps one X window above the others by raising it each time another window is mapped or
 * configured. start opens the connection, maps the window and launches the thread that run works
 * on; stop joins that thread before it closes the connection, which run uses until its end. The
 * window ids are set before the thread starts, while the stop flag and counters are atomic because
 * they are used across threads.
 */
#include "ZelkTestRaisingClient.h"

#include <xcb/xcb.h>

#include <cstdlib>

#include <poll.h>

ZelkTestRaisingClient::~ZelkTestRaisingClient()
{
    stop();
}

bool ZelkTestRaisingClient::start(quint32 watched, const QRect &geometry)
{
    auto *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    m_connection = c;
    m_watched = watched;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // Reports map and configure events of the root's children, whichever client owns them. Several
    // clients may select it at once, so it does not clash with a window manager.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    m_window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, screen->root, int16_t(geometry.x()), int16_t(geometry.y()),
                      uint16_t(geometry.width()), uint16_t(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_map_window(c, m_window);
    // The reply itself is not needed: waiting for it means the server has handled the create and
    // map requests sent before it.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    m_thread = std::thread([this] { run(); });
    return true;
}

void ZelkTestRaisingClient::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_connection) {
        xcb_disconnect(static_cast<xcb_connection_t *>(m_connection));
        m_connection = nullptr;
    }
}

void ZelkTestRaisingClient::run()
{
    auto *c = static_cast<xcb_connection_t *>(m_connection);
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    while (!m_stop && !xcb_connection_has_error(c)) {
        ::poll(&p, 1, 20);
        // One flag for all events drained in this round, so three windows restacked together cause
        // one raise. Events of the own window leave it unset: each raise comes back as a configure
        // event and would otherwise set off the next.
        bool covered = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            // The top bit only marks events sent by another client, so it is masked off before the
            // type is compared.
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CONFIGURE_NOTIFY) {
                const auto *e = reinterpret_cast<xcb_configure_notify_event_t *>(event);
                if (e->window == m_watched)
                    ++m_watchedRestacks;
                // Another window restacked or moved: it may lie above now.
                covered = covered || e->window != m_window;
            } else if (type == XCB_MAP_NOTIFY) {
                covered = covered || reinterpret_cast<xcb_map_notify_event_t *>(event)->window != m_window;
            }
            std::free(event);
        }
        if (covered) {
            const uint32_t above = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(c, m_window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
            xcb_flush(c);
            ++m_raises;
        }
    }
}
