#include "Platform/PlatformOwnedWindows.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QVector>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

struct Pair
{
    QPointer<QWindow> owned;
    QPointer<QWindow> owner;
};

template <typename T>
struct FreeReply
{
    void operator()(T *reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

// Watches the root's children from a connection of its own: its event
// selection on the root is its own, the toolkit's stays as it was, and
// stacking requests from here go to the server like any other program's.
class StackKeeper : public QObject
{
public:
    explicit StackKeeper(QObject *parent) : QObject(parent)
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            return;
        }
        m_pass.setSingleShot(true);
        m_pass.setInterval(0);
        connect(&m_pass, &QTimer::timeout, this, &StackKeeper::restack);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const char wmState[] = "WM_STATE";
        Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, sizeof(wmState) - 1, wmState), nullptr));
        m_wmState = atom ? atom->atom : XCB_NONE;
        // Every map, restack and reparent among the root's children, whoever
        // makes it (a window manager's frames are the root's children).
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        auto *notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
                std::free(event);
            if (xcb_connection_has_error(m_connection))
                notifier->setEnabled(false);
            else
                schedule();
        });
    }

    ~StackKeeper() override
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    void add(QWindow *owned, QWindow *owner)
    {
        for (const Pair &p : m_pairs) {
            if (p.owned == owned && p.owner == owner)
                return;
        }
        m_pairs.append(Pair{owned, owner});
        schedule();
    }

    void addOnTop(QWindow *window)
    {
        if (!m_onTop.contains(window))
            m_onTop.append(window);
        schedule();
    }

private:
    // One pass for a burst of events, once they have all come.
    void schedule()
    {
        if (m_connection && !m_pass.isActive())
            m_pass.start();
    }

    // The root's child that holds window: the window itself, or the frame a
    // window manager put it in. 0 when it has gone.
    xcb_window_t topLevel(xcb_window_t window) const
    {
        for (int depth = 0; depth < 16 && window; ++depth) {
            Reply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
            if (!tree)
                return 0;
            if (tree->parent == m_root)
                return window;
            window = tree->parent;
        }
        return 0;
    }

    static bool shown(const QWindow *window) { return window && window->handle() && window->isVisible(); }

    void restackAbove(QVector<xcb_window_t> &stack, xcb_window_t window, xcb_window_t sibling)
    {
        const uint32_t values[] = {sibling, XCB_STACK_MODE_ABOVE};
        xcb_configure_window(m_connection, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
        stack.removeAll(window);
        stack.insert(stack.indexOf(sibling) + 1, window);
    }

    void raiseToTop(QVector<xcb_window_t> &stack, xcb_window_t window)
    {
        const uint32_t value = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(m_connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &value);
        stack.removeAll(window);
        stack.append(window);
    }

    // A window manager's frame: a window holding one the manager manages
    // (it has WM_STATE). Some managers make their frames override-redirect.
    bool holdsManaged(xcb_window_t window, int depth = 0) const
    {
        if (!m_wmState || depth > 2)
            return false;
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
        if (!tree)
            return false;
        QVector<xcb_get_property_cookie_t> cookies;
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
            cookies.append(xcb_get_property(m_connection, 0, children[i], m_wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 1));
        bool managed = false;
        for (const xcb_get_property_cookie_t &cookie : cookies) {
            Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(m_connection, cookie, nullptr));
            if (state && state->type != XCB_NONE)
                managed = true;
        }
        // The managed window may sit deeper, in a frame's inner window.
        for (int i = 0; i < cookies.size() && !managed; ++i)
            managed = holdsManaged(children[i], depth + 1);
        return managed;
    }

    // Some other mapped window lies above stack[at]: a window that is not
    // override-redirect, or a window manager's frame; menus, tool tips and
    // other override-redirect windows do not count.
    bool coveredAt(const QVector<xcb_window_t> &stack, int at) const
    {
        QVector<xcb_get_window_attributes_cookie_t> cookies;
        for (int i = at + 1; i < stack.size(); ++i)
            cookies.append(xcb_get_window_attributes(m_connection, stack.at(i)));
        QVector<xcb_window_t> unmanagedAbove;
        bool covered = false;
        for (int i = 0; i < cookies.size(); ++i) {
            Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(m_connection, cookies.at(i), nullptr));
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            if (!attributes->override_redirect)
                covered = true;
            else
                unmanagedAbove.append(stack.at(at + 1 + i));
        }
        for (int i = 0; i < unmanagedAbove.size() && !covered; ++i)
            covered = holdsManaged(unmanagedAbove.at(i));
        return covered;
    }

    void restack()
    {
        putBack();
        // The replies read on the way may have brought events along: they
        // wait in the connection's queue, where the socket no longer shows
        // them. Another pass looks at what they report.
        bool queued = false;
        while (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_connection)) {
            std::free(event);
            queued = true;
        }
        if (queued)
            schedule();
    }

    void putBack()
    {
        for (int i = 0; i < m_pairs.size();) {
            if (!m_pairs.at(i).owned || !m_pairs.at(i).owner)
                m_pairs.removeAt(i);
            else
                ++i;
        }
        m_onTop.removeAll(nullptr);
        if (m_pairs.isEmpty() && m_onTop.isEmpty())
            return;

        QVector<xcb_window_t> stack;
        {
            Reply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
            if (!tree)
                return;
            const xcb_window_t *children = xcb_query_tree_children(tree.get());
            for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
                stack.append(children[i]);
        }
        // The ids are read only of windows that have one: asking for it
        // would create a native window.
        for (const Pair &p : m_pairs) {
            if (!shown(p.owned) || !shown(p.owner))
                continue;
            const xcb_window_t owner = topLevel(xcb_window_t(p.owner->winId()));
            const xcb_window_t owned = topLevel(xcb_window_t(p.owned->winId()));
            const int ownerAt = stack.indexOf(owner);
            const int ownedAt = stack.indexOf(owned);
            if (ownerAt >= 0 && ownedAt >= 0 && ownedAt < ownerAt)
                restackAbove(stack, owned, owner);
        }
        for (const QPointer<QWindow> &window : m_onTop) {
            if (!shown(window))
                continue;
            const xcb_window_t top = topLevel(xcb_window_t(window->winId()));
            const int at = stack.indexOf(top);
            if (at >= 0 && coveredAt(stack, at))
                raiseToTop(stack, top);
        }
        xcb_flush(m_connection);
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_wmState = XCB_NONE;
    QTimer m_pass;
    QVector<Pair> m_pairs;
    QVector<QPointer<QWindow>> m_onTop;
};

// One keeper for each application object in turn (a test may make several);
// it goes with the application.
StackKeeper *keeper()
{
    static QPointer<StackKeeper> instance;
    if (!QCoreApplication::instance() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    if (!instance)
        instance = new StackKeeper(QCoreApplication::instance());
    return instance;
}

} // namespace

namespace PlatformOwnedWindows {

void keepAbove(QWindow *owned, QWindow *owner)
{
    if (!owned || !owner || owned == owner)
        return;
    if (StackKeeper *k = keeper())
        k->add(owned, owner);
}

void keepOnTop(QWindow *window)
{
    if (!window)
        return;
    if (StackKeeper *k = keeper())
        k->addOnTop(window);
}

} // namespace PlatformOwnedWindows
