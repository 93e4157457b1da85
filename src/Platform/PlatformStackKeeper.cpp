#include "Platform/PlatformStackKeeper.h"

#include "Platform/PlatformXcbAtom.h"
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>

#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

template <typename T>
struct FreeReply
{
    void operator()(T *reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

// Passes after the first of a burst come no closer than this: a client
// that restacks or moves windows all the time costs a few passes a second.
constexpr qint64 PassGapMs = 100;
// A window restacked again after this long is a new change, not a contest.
constexpr qint64 QuietMs = 1000;
// A window manager's frame holds its client and a few decorations; a
// window with more children is no frame and is not searched.
constexpr int FrameChildrenMax = 64;
// ICCCM's WM_STATE value of an iconified window.
constexpr uint32_t IconicState = 3;

} // namespace

PlatformStackKeeper::PlatformStackKeeper() = default;

PlatformStackKeeper::~PlatformStackKeeper()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

void PlatformStackKeeper::start()
{
    m_clock.start();
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    m_fd = xcb_get_file_descriptor(m_connection);
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    m_wmState = PlatformXcbAtom::named(m_connection, "WM_STATE");
    m_netWmState = PlatformXcbAtom::named(m_connection, "_NET_WM_STATE");
    m_netWmStateHidden = PlatformXcbAtom::named(m_connection, "_NET_WM_STATE_HIDDEN");
    // Every map, restack and reparent among the root's children, whoever
    // makes it (a window manager's frames are the root's children).
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);

    m_pass = new QTimer(this);
    m_pass->setSingleShot(true);
    connect(m_pass, &QTimer::timeout, this, &PlatformStackKeeper::pass);
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PlatformStackKeeper::readEvents);
    schedule();
}

void PlatformStackKeeper::setKept(const QVector<Kept> &kept)
{
    QSet<uint32_t> shownBefore;
    for (const Kept &k : m_kept) {
        if (k.owner && k.ownerShown)
            shownBefore.insert(k.owner);
    }
    for (const Kept &k : kept) {
        if (!k.owner)
            continue;
        if (!k.ownerShown)
            m_ownersComing.remove(k.owner);
        else if (!shownBefore.contains(k.owner) && !m_ownersComing.contains(k.owner))
            m_ownersComing.insert(k.owner, m_clock.elapsed());
    }
    m_kept = kept;
    m_ours.clear();
    for (const Kept &k : m_kept) {
        if (k.window)
            m_ours.insert(k.window);
    }
    // The program showed or hid one of them: a change of its own.
    endRests();
    schedule();
}

void PlatformStackKeeper::interrupt()
{
    const int fd = m_fd.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void PlatformStackKeeper::readEvents()
{
    bool relevant = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        relevant = note(event) || relevant;
        std::free(event);
    }
    if (xcb_connection_has_error(m_connection)) {
        m_notifier->setEnabled(false);
        m_pass->stop();
        return;
    }
    if (relevant)
        schedule();
}

// Whether the event may call for a pass.
bool PlatformStackKeeper::note(const void *e)
{
    const auto *event = static_cast<const xcb_generic_event_t *>(e);
    switch (event->response_type & 0x7f) {
    case XCB_CONFIGURE_NOTIFY: {
        const auto *c = static_cast<const xcb_configure_notify_event_t *>(e);
        if (c->event != m_root)
            return false;
        // A move or a resize that leaves the window on the same sibling
        // leaves the stacking order as it was (a client that moves a window
        // all the time costs nothing); a restack changes no geometry.
        const Placement placement{c->above_sibling, c->x, c->y, c->width, c->height};
        auto last = m_placements.find(c->window);
        const bool moved = last != m_placements.end() && last->sibling == placement.sibling
            && (last->x != placement.x || last->y != placement.y || last->width != placement.width
                || last->height != placement.height);
        m_placements.insert(c->window, placement);
        if (moved)
            return false;
        noteChange(c->window, true);
        return true;
    }
    case XCB_MAP_NOTIFY:
        noteChange(static_cast<const xcb_map_notify_event_t *>(e)->window, false);
        return true;
    case XCB_UNMAP_NOTIFY:
        noteChange(static_cast<const xcb_unmap_notify_event_t *>(e)->window, false);
        return true;
    case XCB_CREATE_NOTIFY:
        noteChange(static_cast<const xcb_create_notify_event_t *>(e)->window, false);
        return true;
    case XCB_DESTROY_NOTIFY: {
        const xcb_window_t window = static_cast<const xcb_destroy_notify_event_t *>(e)->window;
        m_placements.remove(window);
        m_lastRestacked.remove(window);
        m_budgets.remove(window);
        m_selected.remove(window);
        noteChange(window, false);
        return true;
    }
    case XCB_REPARENT_NOTIFY:
        noteChange(static_cast<const xcb_reparent_notify_event_t *>(e)->window, false);
        return true;
    case XCB_CIRCULATE_NOTIFY:
        noteChange(static_cast<const xcb_circulate_notify_event_t *>(e)->window, false);
        return true;
    case XCB_PROPERTY_NOTIFY: {
        // Minimised and restored, on the kept windows and their owners.
        const auto *p = static_cast<const xcb_property_notify_event_t *>(e);
        if (p->atom != m_wmState && p->atom != m_netWmState)
            return false;
        noteChange(p->window, false);
        return true;
    }
    default:
        // Errors (a restack of a window that has just gone) and the rest.
        return false;
    }
}

void PlatformStackKeeper::noteChange(uint32_t window, bool restackOnly)
{
    // The keeper's own restacks, maps and unmaps end no rest.
    if (m_ours.contains(window))
        return;
    bool fresh = true;
    if (restackOnly) {
        const qint64 now = m_clock.elapsed();
        auto last = m_lastRestacked.find(window);
        // A client that keeps restacking its window is no new change.
        fresh = last == m_lastRestacked.end() || now - *last >= QuietMs;
        m_lastRestacked.insert(window, now);
    }
    if (fresh)
        endRests();
}

void PlatformStackKeeper::endRests()
{
    for (Budget &budget : m_budgets)
        budget.resting = false;
}

// One pass for a burst of events, once they have all come, and no closer
// than PassGapMs after the last.
void PlatformStackKeeper::schedule()
{
    if (!m_connection || !m_pass)
        return;
    const qint64 since = m_lastPass < 0 ? PassGapMs : m_clock.elapsed() - m_lastPass;
    const int due = int(qBound<qint64>(0, PassGapMs - since, PassGapMs));
    // The pass due for an owner that may never come waits up to
    // OwnerMapWaitMs: the owner's own map must not wait that long.
    if (m_pass->isActive() && m_pass->remainingTime() <= due)
        return;
    m_pass->start(due);
}

void PlatformStackKeeper::pass()
{
    m_lastPass = m_clock.elapsed();
    putBack();
    xcb_flush(m_connection);
    // An owner that never comes still ends the wait for it.
    qint64 firstDue = -1;
    for (qint64 shownAt : qAsConst(m_ownersComing)) {
        if (firstDue < 0 || shownAt < firstDue)
            firstDue = shownAt;
    }
    if (firstDue >= 0 && !m_pass->isActive())
        m_pass->start(int(qBound<qint64>(0, firstDue + OwnerMapWaitMs - m_clock.elapsed(), OwnerMapWaitMs)));
    // The replies read on the way may have brought events along: they wait
    // in the connection's queue, where the socket no longer shows them.
    bool relevant = false;
    while (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_connection)) {
        relevant = note(event) || relevant;
        std::free(event);
    }
    if (relevant)
        schedule();
}

// The root's child that holds window: the window itself, or the frame a
// window manager put it in. 0 when it has gone.
uint32_t PlatformStackKeeper::topLevel(uint32_t window, const Stack &stack) const
{
    for (int depth = 0; depth < 16 && window; ++depth) {
        if (stack.contains(window))
            return window;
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

// The window is mapped, with every window that holds it, and not minimised.
bool PlatformStackKeeper::ownerVisible(uint32_t window) const
{
    const xcb_get_window_attributes_cookie_t attributesCookie = xcb_get_window_attributes(m_connection, window);
    const xcb_get_property_cookie_t stateCookie =
        xcb_get_property(m_connection, 0, window, m_wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 1);
    const xcb_get_property_cookie_t netStateCookie =
        xcb_get_property(m_connection, 0, window, m_netWmState, XCB_ATOM_ATOM, 0, 32);
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(m_connection, attributesCookie, nullptr));
    Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(m_connection, stateCookie, nullptr));
    Reply<xcb_get_property_reply_t> netState(xcb_get_property_reply(m_connection, netStateCookie, nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return false;
    if (state && state->format == 32 && xcb_get_property_value_length(state.get()) >= 4
        && *static_cast<const uint32_t *>(xcb_get_property_value(state.get())) == IconicState)
        return false;
    if (netState && netState->format == 32 && m_netWmStateHidden != XCB_NONE) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(netState.get()));
        const int count = xcb_get_property_value_length(netState.get()) / 4;
        for (int i = 0; i < count; ++i) {
            if (atoms[i] == m_netWmStateHidden)
                return false;
        }
    }
    return true;
}

// The program has shown owner a moment ago and the server does not show it
// yet: a window manager has still to map it.
bool PlatformStackKeeper::ownerComing(uint32_t owner)
{
    const auto it = m_ownersComing.constFind(owner);
    if (it == m_ownersComing.constEnd())
        return false;
    if (m_clock.elapsed() - *it < OwnerMapWaitMs)
        return true;
    m_ownersComing.erase(it);
    return false;
}

// A window manager's frame: a window holding one the manager manages
// (it has WM_STATE). Some managers make their frames override-redirect.
bool PlatformStackKeeper::holdsManaged(uint32_t window, int depth) const
{
    if (!m_wmState || depth > 2)
        return false;
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
    if (!tree || xcb_query_tree_children_length(tree.get()) > FrameChildrenMax)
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
bool PlatformStackKeeper::coveredAt(const Stack &stack, int at) const
{
    QVector<xcb_window_t> unmanagedAbove;
    for (int i = at + 1; i < stack.size(); ++i) {
        const Attributes attributes = m_attributes.value(stack.at(i));
        if (!attributes.viewable)
            continue;
        if (!attributes.overrideRedirect)
            return true;
        unmanagedAbove.append(stack.at(i));
    }
    for (xcb_window_t window : unmanagedAbove) {
        if (holdsManaged(window))
            return true;
    }
    return false;
}

// Nothing on the screen lies between sibling and window above it.
bool PlatformStackKeeper::directlyAbove(const Stack &stack, uint32_t window, uint32_t sibling) const
{
    const int at = stack.indexOf(window);
    const int siblingAt = stack.indexOf(sibling);
    if (at < siblingAt)
        return false;
    for (int i = siblingAt + 1; i < at; ++i) {
        if (m_attributes.value(stack.at(i)).viewable)
            return false;
    }
    return true;
}

bool PlatformStackKeeper::mayRestack(uint32_t window)
{
    Budget &budget = m_budgets[window];
    if (budget.resting)
        return false;
    const qint64 now = m_clock.elapsed();
    while (!budget.times.isEmpty() && now - budget.times.first() >= RoundMs)
        budget.times.removeFirst();
    if (budget.times.size() >= MaxRestacksPerRound) {
        // Lost round after round: someone else wants the place.
        budget.resting = true;
        return false;
    }
    budget.times.append(now);
    return true;
}

void PlatformStackKeeper::restackAbove(Stack &stack, uint32_t window, uint32_t sibling)
{
    if (!mayRestack(window))
        return;
    const uint32_t values[] = {sibling, XCB_STACK_MODE_ABOVE};
    xcb_configure_window(m_connection, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    stack.removeAll(window);
    stack.insert(stack.indexOf(sibling) + 1, window);
}

void PlatformStackKeeper::raiseToTop(Stack &stack, uint32_t window)
{
    if (!mayRestack(window))
        return;
    const uint32_t value = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(m_connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &value);
    stack.removeAll(window);
    stack.append(window);
}

// The keeper's map or unmap, of a window that bypasses the window manager
// (for a managed window it would read as the client's own).
void PlatformStackKeeper::setMapped(uint32_t window, bool mapped)
{
    if (mapped)
        xcb_map_window(m_connection, window);
    else
        xcb_unmap_window(m_connection, window);
    m_attributes[window].viewable = mapped;
}

// Minimised, restored and unmapped are read from the window itself.
void PlatformStackKeeper::select(uint32_t window)
{
    if (!window || m_selected.contains(window))
        return;
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
    m_selected.insert(window);
}

void PlatformStackKeeper::putBack()
{
    if (m_kept.isEmpty())
        return;
    for (const Kept &k : m_kept) {
        select(k.window);
        select(k.owner);
    }

    Stack stack;
    {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
        if (!tree)
            return;
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
            stack.append(children[i]);
    }
    m_attributes.clear();
    {
        QVector<xcb_get_window_attributes_cookie_t> cookies;
        cookies.reserve(stack.size());
        for (xcb_window_t window : stack)
            cookies.append(xcb_get_window_attributes(m_connection, window));
        for (int i = 0; i < stack.size(); ++i) {
            Reply<xcb_get_window_attributes_reply_t> reply(
                xcb_get_window_attributes_reply(m_connection, cookies.at(i), nullptr));
            if (reply)
                m_attributes.insert(stack.at(i), {reply->map_state == XCB_MAP_STATE_VIEWABLE,
                                                  reply->override_redirect != 0});
        }
    }

    // What each owner has above it so far: owned windows go above the
    // ones put there before them.
    QHash<uint32_t, uint32_t> topOfOwner;
    for (const Kept &k : m_kept) {
        if (!k.owner || !k.window)
            continue;
        if (!k.shown) {
            // Hidden by the program after the keeper mapped it again.
            if (m_mappedHere.remove(k.window) && m_attributes.value(k.window).viewable)
                setMapped(k.window, false);
            m_hiddenHere.remove(k.window);
            continue;
        }
        const uint32_t owned = topLevel(k.window, stack);
        if (!owned)
            continue;
        const bool ownerUp =
            k.ownerShown && !m_hiddenHere.contains(k.owner) && ownerVisible(k.owner);
        if (ownerUp)
            m_ownersComing.remove(k.owner);
        if (!ownerUp) {
            // Held where it is; one that has left stays gone.
            if (k.held && !m_hiddenHere.contains(k.window))
                continue;
            // Shown with its owner, which is on its way: it stays as it is
            // (mapped, or gone) until the owner shows.
            if (k.ownerShown && ownerComing(k.owner))
                continue;
            // With the owner minimised or unmapped, as a tool window goes.
            if (m_attributes.value(owned).viewable)
                setMapped(owned, false);
            m_hiddenHere.insert(k.window);
            m_mappedHere.remove(k.window);
            continue;
        }
        if (m_hiddenHere.remove(k.window)) {
            setMapped(owned, true);
            m_mappedHere.insert(k.window);
        }
        if (!m_attributes.value(owned).viewable)
            continue;
        const uint32_t ownerTop = topLevel(k.owner, stack);
        if (!ownerTop)
            continue;
        const uint32_t sibling = topOfOwner.value(ownerTop, ownerTop);
        if (!directlyAbove(stack, owned, sibling))
            restackAbove(stack, owned, sibling);
        topOfOwner.insert(ownerTop, owned);
    }
    for (const Kept &k : m_kept) {
        if (k.owner || !k.window || !k.shown)
            continue;
        const uint32_t top = topLevel(k.window, stack);
        const int at = stack.indexOf(top);
        if (at >= 0 && m_attributes.value(top).viewable && coveredAt(stack, at))
            raiseToTop(stack, top);
    }
}
