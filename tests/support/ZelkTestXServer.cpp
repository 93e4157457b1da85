/*
 * Gives a test a private Xvfb, optionally with a window manager, and looks at it or acts on it
 * from outside through xcb and xdotool. The queries connect to $DISPLAY for each call, so the
 * caller must put the name start() returns there before using them; only the window manager's
 * start uses the stored name. Windows made here share one long-lived connection instead. Two
 * helpers run threads of their own: one records workspace changes on the root window, the other
 * relays the byte streams of X clients between two display sockets. Both end through an atomic
 * stop flag that their loops look at again within about 50 ms.
 */
#include "ZelkTestXServer.h"

#include "ZelkTestWait.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <cstddef>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Costs a round trip per call and creates the atom if the server does not have it yet. A failed
// reply gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// A missing property, a window that has gone and a broken connection all come back as an empty
// array, so callers test the size before they copy. The type is not checked either. The limit of
// 4096 counts 32-bit units, so at most 16384 bytes are read. A single 32-bit value arrives as 4
// bytes in this machine's byte order, ready for memcpy.
QByteArray property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t name)
{
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    if (!reply)
        return {};
    const QByteArray value(static_cast<const char *>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    std::free(reply);
    return value;
}

// The condition is tested before the deadline, so it is tried at least once even with a timeout of
// 0, and once more after the last sleep. The wait can therefore overrun by one 50 ms pause plus
// the time done() takes.
template<typename Done>
bool waitUntil(Done done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        ::usleep(50 * 1000);
    }
    return true;
}

} // namespace

ZelkTestXServer::~ZelkTestXServer()
{
    stop();
}

QByteArray ZelkTestXServer::start()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    // The parent-death signal set in the child follows the thread that forks, not the whole
    // process: call this from a thread that lives as long as the server is needed. The same holds
    // for the fork of the window manager.
    m_server = ::fork();
    if (m_server == 0) {
        // The server ends with the test, however the test ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(fds[0]);
        // The pipe is made without close-on-exec, so its write end stays open across the exec and
        // Xvfb can be told its number as text.
        const std::string fd = std::to_string(fds[1]);
        // Never reset: a server resets whenever its last client leaves and
        // drops every client still connecting then (a program under test
        // starting just as a short look at the stacking order ended).
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
                 "-noreset", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    QByteArray number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    // Xvfb writes its display number and a newline once it is up: "99\n" becomes ":99". If the
    // exec fails, the child exits, the last write end closes and read returns 0, which ends the
    // loop at once; that works only because the parent closed its own copy of fds[1] first. The
    // timeout applies to each byte, not to the whole number.
    while (m_server > 0 && ::poll(&p, 1, ZelkTestHangMs) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    m_display = number.isEmpty() ? QByteArray() : ':' + number;
    return m_display;
}

bool ZelkTestXServer::startWindowManager(const QByteArray &name)
{
    // Needs a start() that succeeded. A manager that ran into the timeout below without exiting
    // stays in m_manager, so another call is refused and stop() still waits for it.
    if (m_display.isEmpty() || m_manager > 0)
        return false;
    m_manager = ::fork();
    if (m_manager == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::setenv("DISPLAY", m_display.constData(), 1);
        // No accessibility bus: nothing of the manager's outlives it.
        ::setenv("NO_AT_BRIDGE", "1", 1);
        ::setenv("GTK_A11Y", "none", 1);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        // In the two session-bus cases m_manager is the process of dbus-run-session, not of the
        // manager itself. Any other name is run as a program found in PATH and has to understand
        // --sm-disable.
        if (name == "xfwm4") // its settings live behind a session bus
            ::execlp("dbus-run-session", "dbus-run-session", "--", "xfwm4", "--sm-client-disable",
                     "--compositor=off", static_cast<char *>(nullptr));
        else if (name == "mutter") // and its state
            ::execlp("dbus-run-session", "dbus-run-session", "--", "mutter", "--x11", "--replace", "--sm-disable",
                     static_cast<char *>(nullptr));
        else
            ::execlp(name.constData(), name.constData(), "--sm-disable", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    if (m_manager < 0)
        return false;
    // The wait ends on either outcome, the manager announced or its process gone; the check of
    // m_manager after it tells the two apart.
    return waitUntil(
        [this] {
            // Connects by the stored name, so this works before the test has set its own $DISPLAY.
            // xcb_connect returns an object even on failure, which is why the disconnect below is
            // unconditional.
            xcb_connection_t *c = xcb_connect(m_display.constData(), nullptr);
            bool ready = false;
            if (xcb_connection_has_error(c) == 0) {
                const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
                // Both marks must be there as single 32-bit values: the manager's check window
                // alone does not yet mean that its workspaces can be queried.
                ready = property(c, root, atom(c, "_NET_SUPPORTING_WM_CHECK")).size() == 4
                        && property(c, root, atom(c, "_NET_NUMBER_OF_DESKTOPS")).size() == 4;
            }
            xcb_disconnect(c);
            // WNOHANG keeps the poll from blocking. A match also reaps the child, so the pid must
            // be forgotten here, or stop() would wait for a process that no longer exists.
            if (!ready && ::waitpid(m_manager, nullptr, WNOHANG) == m_manager)
                m_manager = -1; // it ended
            return ready || m_manager < 0;
        },
        ZelkTestHangMs)
           && m_manager > 0;
}

bool ZelkTestXServer::switchWorkspace(int number)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("set_desktop"), QString::number(number)});
    if (!xdotool.waitForFinished(ZelkTestHangMs) || xdotool.exitCode() != 0)
        return false;
    // The exit code of xdotool says only that the request was sent. The manager acts on it later,
    // so the root's property is polled until it holds the number asked for.
    return waitUntil(
        [number] {
            xcb_connection_t *c = xcb_connect(nullptr, nullptr);
            QByteArray current;
            if (xcb_connection_has_error(c) == 0)
                current = property(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root,
                                   atom(c, "_NET_CURRENT_DESKTOP"));
            xcb_disconnect(c);
            quint32 value = 0;
            if (current.size() == sizeof value)
                std::memcpy(&value, current.constData(), sizeof value);
            return current.size() == sizeof value && int(value) == number;
        },
        ZelkTestHangMs);
}

void ZelkTestXServer::stop()
{
    // The order matters: the connection closes while its server still runs, then the server ends,
    // and only then is the manager waited for, since losing the server is what makes it quit. The
    // reset members turn a second call, such as the destructor's after an explicit stop(), into a
    // no-op.
    if (m_connection) {
        xcb_disconnect(static_cast<xcb_connection_t *>(m_connection));
        m_connection = nullptr;
    }
    if (m_server <= 0)
        return;
    ::kill(m_server, SIGTERM);
    ::kill(m_server, SIGCONT); // a server a test stopped ends too
    ::waitpid(m_server, nullptr, 0);
    m_server = -1;
    // The window manager ends with its server (and a session bus with it).
    if (m_manager > 0) {
        // The successful poll reaps the manager itself; only one still running after 5 seconds is
        // killed and then reaped with a blocking wait.
        if (!waitUntil([this] { return ::waitpid(m_manager, nullptr, WNOHANG) == m_manager; }, 5000)) {
            ::kill(m_manager, SIGKILL);
            ::waitpid(m_manager, nullptr, 0);
        }
        m_manager = -1;
    }
}

namespace {

// The workspace of the window, or of the window it holds (a window
// manager's frame); empty where it names none.
QByteArray workspaceOf(xcb_connection_t *c, xcb_window_t window, xcb_atom_t workspace, int depth = 0)
{
    const QByteArray own = property(c, window, workspace);
    // Depth 0 is the window asked about, so the search goes at most three levels below it. The
    // nearest window with a 4-byte value wins: a frame with no mark of its own takes that of the
    // first child that yields one.
    if (own.size() == 4 || depth == 3)
        return own;
    QByteArray held;
    if (xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr)) {
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && held.isEmpty(); ++i)
            held = workspaceOf(c, children[i], workspace, depth + 1);
        std::free(tree);
    }
    return held;
}

} // namespace

bool ZelkTestXServer::onShownWorkspace(quint32 window)
{
    bool on = false;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) == 0) {
        xcb_get_window_attributes_reply_t *a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        // Viewable means that the window and all its ancestors are mapped. A window that has gone
        // gives no attributes and counts as not shown.
        on = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        const QByteArray shown = property(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root,
                                          atom(c, "_NET_CURRENT_DESKTOP"));
        const QByteArray workspace = workspaceOf(c, window, atom(c, "_NET_WM_DESKTOP"));
        // Without both values, as with no window manager, being viewable is enough. Otherwise,
        // with workspace 1 shown, a window marked 1 passes and one marked 0 does not; 0xffffffff
        // is the standard mark for a window on all workspaces.
        if (on && shown.size() == 4 && workspace.size() == 4)
            on = workspace == shown || workspace == QByteArray(4, '\xff');
    }
    xcb_disconnect(c);
    return on;
}

bool ZelkTestXServer::minimised(quint32 window)
{
    bool iconic = false;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) == 0) {
        const QByteArray state = property(c, window, atom(c, "WM_STATE"));
        quint32 value = 0;
        // WM_STATE holds the state first and an icon window after it, so it is longer than 4 bytes
        // and only the start is copied. Without the property the value stays 0, which is not
        // Iconic (3).
        if (state.size() >= int(sizeof value))
            std::memcpy(&value, state.constData(), sizeof value);
        iconic = value == 3;
    }
    xcb_disconnect(c);
    return iconic;
}

quint32 ZelkTestXServer::activeWindow()
{
    quint32 active = 0;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) == 0) {
        // No connection, no such property and no active window all end as 0; a caller cannot tell
        // them apart.
        const QByteArray value = property(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root,
                                          atom(c, "_NET_ACTIVE_WINDOW"));
        if (value.size() >= int(sizeof active))
            std::memcpy(&active, value.constData(), sizeof active);
    }
    xcb_disconnect(c);
    return active;
}

QVector<quint32> ZelkTestXServer::stackingOrder()
{
    QVector<quint32> order;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) == 0) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        if (xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
            // The children include window manager frames and unmapped windows, not just the
            // windows programs made. The pointer leads into the reply, which must outlive the
            // loop.
            const xcb_window_t *children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
                order.append(children[i]);
            std::free(tree);
        }
    }
    xcb_disconnect(c);
    return order;
}

quint32 ZelkTestXServer::createWindow(int x, int y, int width, int height)
{
    // Made on first use and shared by later calls. It has to stay open because the server destroys
    // a client's windows when its connection closes.
    if (!m_connection)
        m_connection = xcb_connect(nullptr, nullptr);
    auto *c = static_cast<xcb_connection_t *>(m_connection);
    if (xcb_connection_has_error(c))
        return 0;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(x), int16_t(y), uint16_t(width),
                      uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(c, window);
    // The round trip flushes the requests and returns once the server has processed them, so
    // another connection's query sees the window. Under a window manager the map request goes to
    // the manager first, and the window may become viewable later.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return window;
}

namespace {

// The viewable window of that name at or below window (a window manager's
// frame holds the window it decorates); 0 for none.
xcb_window_t namedAtOrBelow(xcb_connection_t *c, xcb_window_t window, xcb_atom_t wmName, const QString &name,
                            int depth = 0)
{
    xcb_get_window_attributes_reply_t *a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    // Nothing below an unviewable window can be viewable, so the whole branch is skipped.
    if (!viewable)
        return 0;
    // The outer window is tested before its children, so a frame that bears the name itself is
    // returned instead of the window inside it. A window without the property reads as an empty
    // name; callers should pass a name that is not empty.
    if (QString::fromUtf8(property(c, window, wmName)) == name)
        return window;
    xcb_window_t found = 0;
    if (depth < 3) {
        if (xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr)) {
            const xcb_window_t *children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i)
                found = namedAtOrBelow(c, children[i], wmName, name, depth + 1);
            std::free(tree);
        }
    }
    return found;
}

} // namespace

QVector<ZelkTestXServer::NamedWindow> ZelkTestXServer::windowsNamed(const QString &name)
{
    QVector<NamedWindow> found;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) == 0) {
        const xcb_atom_t wmName = atom(c, "_NET_WM_NAME");
        const xcb_atom_t wmPid = atom(c, "_NET_WM_PID");
        // The result follows the stack from the bottom up, with at most one match for each child
        // of the root. A window that vanishes after the list was taken just fails its lookups and
        // is left out.
        for (quint32 top : stackingOrder()) {
            const xcb_window_t window = namedAtOrBelow(c, top, wmName, name);
            if (!window)
                continue;
            const QByteArray pid = property(c, window, wmPid);
            quint32 value = 0;
            if (pid.size() == sizeof value)
                std::memcpy(&value, pid.constData(), sizeof value);
            found.append(NamedWindow{window, qint64(value)});
        }
    }
    xcb_disconnect(c);
    return found;
}

void ZelkTestXServer::askToClose(quint32 window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) == 0) {
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom(c, "WM_PROTOCOLS");
        event.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the event to the client that created the
        // window. That client decides what to do; nothing here waits for the window to go.
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        // Waiting for a reply pushes the buffered event out before the disconnect, which would not
        // flush it.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    xcb_disconnect(c);
}

QRect ZelkTestXServer::geometry(quint32 window)
{
    QRect place;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) == 0) {
        xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        if (g) {
            // The position in g is relative to the parent, which under a window manager is often
            // the frame. A window 4,24 inside a frame at 100,80 would read as 4,24; translating
            // its origin to the root gives 104,104.
            xcb_translate_coordinates_reply_t *t = xcb_translate_coordinates_reply(
                c, xcb_translate_coordinates(c, window, g->root, 0, 0), nullptr);
            if (t)
                place = QRect(t->dst_x, t->dst_y, g->width, g->height);
            std::free(t);
        }
        std::free(g);
    }
    xcb_disconnect(c);
    return place;
}

bool ZelkTestXServer::click(const QPoint &at)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                              QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    // The exit status is checked as well because the exit code means nothing after a crash. True
    // says that xdotool did its part, not that a window has reacted to the click.
    return xdotool.waitForFinished(ZelkTestHangMs) && xdotool.exitStatus() == QProcess::NormalExit
           && xdotool.exitCode() == 0;
}

ZelkTestWorkspaceWatch::ZelkTestWorkspaceWatch()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    // Selected before the first look: no change falls between the two.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // From here on the thread owns the connection and closes it at the end of run(). On the
    // failure path above no thread starts, so the destructor has nothing to join.
    m_thread = std::thread([this, c] { run(c); });
}

ZelkTestWorkspaceWatch::~ZelkTestWorkspaceWatch()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

QVector<int> ZelkTestWorkspaceWatch::shown() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shown;
}

void ZelkTestWorkspaceWatch::run(void *connection)
{
    auto *c = static_cast<xcb_connection_t *>(connection);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t current = atom(c, "_NET_CURRENT_DESKTOP");
    const auto look = [&] {
        const QByteArray value = property(c, root, current);
        quint32 number = 0;
        if (value.size() != sizeof number)
            return;
        std::memcpy(&number, value.constData(), sizeof number);
        std::lock_guard<std::mutex> lock(m_mutex);
        // Property events can come without a new value; comparing with the last entry keeps such
        // repeats out, while 0, 1, 0 is kept as three entries.
        if (m_shown.isEmpty() || m_shown.constLast() != int(number))
            m_shown.append(int(number));
    };
    look();
    while (!m_stop && xcb_connection_has_error(c) == 0) {
        bool changed = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            // The mask strips the top bit, which marks events sent by another client, so those
            // count too.
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
                changed = changed || reinterpret_cast<xcb_property_notify_event_t *>(event)->atom == current;
            std::free(event);
        }
        // Waiting for the reply in look() can move new events from the socket into xcb's own
        // queue, where poll() would not see them. The queue is therefore drained again before the
        // thread sleeps.
        if (changed) {
            look();
            continue;
        }
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&p, 1, 50);
    }
    xcb_disconnect(c);
}

namespace {

// The abstract socket an X client tries first for display n.
sockaddr_un displaySocket(int n, socklen_t *length)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
    // The leading zero byte marks an abstract name, and every byte within the length belongs to
    // it, so the length must stop exactly at the end of the text. For display 200 the name has 19
    // characters and the length is the offset of sun_path plus 20.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    *length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

} // namespace

ZelkTestXForward::~ZelkTestXForward()
{
    m_stop = true;
    // The thread polls the listener, so it must have ended before the descriptor is closed.
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

QByteArray ZelkTestXForward::start(const QByteArray &serverDisplay)
{
    // Drops the colon, so ":99" becomes 99. It is set before the thread starts, which reads it for
    // each new client.
    m_server = serverDisplay.mid(1).toInt();
    // A display number no server holds; holding it keeps Xvfb from it.
    for (int n = 200; n < 400 && m_listener < 0; ++n) {
        socklen_t length = 0;
        const sockaddr_un address = displaySocket(n, &length);
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(s, reinterpret_cast<const sockaddr *>(&address), length) == 0 && ::listen(s, 64) == 0) {
            m_listener = s;
            m_thread = std::thread([this] { run(); });
            return ':' + QByteArray::number(n);
        }
        ::close(s);
    }
    return {};
}

void ZelkTestXForward::run()
{
    // fds and peerOf run in parallel: entry 0 is the listener, and each carried client adds two
    // entries. With client 7 and server 8, fds holds the listener, 7, 8 and peerOf holds -1, 8, 7;
    // these are descriptors, not indices. Both vectors must grow together.
    std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
    std::vector<int> peerOf{-1}; // the other end of each carried stream
    std::vector<int> held;       // stalled clients, never answered
    while (!m_stop) {
        if (::poll(fds.data(), nfds_t(fds.size()), 50) <= 0)
            continue;
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            bool ok = got > 0;
            // A write may take only part of the chunk: of 1000 bytes, 600 may go first and 400 on
            // the next pass. The whole chunk is delivered before the next stream is served, so the
            // order of the bytes is kept.
            for (ssize_t sent = 0; ok && sent < got;) {
                const ssize_t n = ::write(peerOf[i], buffer + sent, size_t(got - sent));
                ok = n > 0;
                sent += n;
            }
            // The descriptors are shut down but not closed, as both vectors still name them; a
            // closed number could be given to a new client and mixed up with the old entry.
            if (!ok) { // either end gone: both go
                ::shutdown(peerOf[i], SHUT_RDWR);
                ::shutdown(fds[i].fd, SHUT_RDWR);
            }
        }
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0 && m_stalled) {
                // Accepted and kept open, so the client sees a connection that stays silent
                // instead of one refused or closed.
                held.push_back(client);
            } else if (client >= 0) {
                socklen_t length = 0;
                const sockaddr_un address = displaySocket(m_server, &length);
                const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (::connect(server, reinterpret_cast<const sockaddr *>(&address), length) == 0) {
                    fds.push_back({client, POLLIN, 0});
                    peerOf.push_back(server);
                    fds.push_back({server, POLLIN, 0});
                    peerOf.push_back(client);
                } else {
                    ::close(server);
                    ::close(client);
                }
            }
        }
        for (pollfd &p : fds)
            p.revents = 0;
    }
    // Each end has an entry of its own, so this closes each descriptor once without looking at
    // peerOf. The listener at 0 is left to the destructor.
    for (size_t i = 1; i < fds.size(); ++i)
        ::close(fds[i].fd);
    for (int fd : held)
        ::close(fd);
}
