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
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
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
        if (m_pending || !m_connection)
            return;
        m_pending = true;
        QTimer::singleShot(0, this, [this] {
            m_pending = false;
            restack();
        });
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

    // Some other window that is mapped and not override-redirect lies above
    // stack[at].
    bool coveredAt(const QVector<xcb_window_t> &stack, int at) const
    {
        QVector<xcb_get_window_attributes_cookie_t> cookies;
        for (int i = at + 1; i < stack.size(); ++i)
            cookies.append(xcb_get_window_attributes(m_connection, stack.at(i)));
        bool covered = false;
        for (const xcb_get_window_attributes_cookie_t &cookie : cookies) {
            Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(m_connection, cookie, nullptr));
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect)
                covered = true;
        }
        return covered;
    }

    void restack()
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
    bool m_pending = false;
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
