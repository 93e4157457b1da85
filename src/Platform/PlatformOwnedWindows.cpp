#include "Platform/PlatformOwnedWindows.h"

#include "Platform/PlatformXcbAtom.h"
#include "Platform/PlatformStackKeeper.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QVector>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

struct Pair
{
    QPointer<QWindow> owned;
    QPointer<QWindow> owner;
};

// The windows kept, on the GUI thread: it tells the keeper, on a thread of
// its own, which they are and whether the program shows them, whenever that
// changes. It never waits for the X server.
class KeptWindows : public QObject
{
public:
    explicit KeptWindows(QObject *parent) : QObject(parent)
    {
        m_keeper = new PlatformStackKeeper;
        m_keeper->moveToThread(&m_thread);
        connect(&m_thread, &QThread::started, m_keeper, &PlatformStackKeeper::start);
        connect(&m_thread, &QThread::finished, m_keeper, &QObject::deleteLater);
        m_thread.start();
    }

    ~KeptWindows() override
    {
        m_thread.quit();
        // A server that does not answer holds the keeper in a wait: the
        // connection is cut under it.
        if (!m_thread.wait(ExitWaitMs)) {
            m_keeper->interrupt();
            m_thread.wait();
        }
    }

    void add(QWindow *owned, QWindow *owner)
    {
        for (const Pair &p : m_pairs) {
            if (p.owned == owned && p.owner == owner)
                return;
        }
        m_pairs.append(Pair{owned, owner});
        watch(owned);
        watch(owner);
        publish();
    }

    void setHeld(QWindow *window, bool held)
    {
        if (held == m_held.contains(window))
            return;
        if (held) {
            m_held.append(window);
            watch(window);
        } else {
            m_held.removeAll(window);
        }
        publish();
    }

    void addOnTop(QWindow *window)
    {
        if (!m_onTop.contains(window))
            m_onTop.append(window);
        watch(window);
        publish();
    }

private:
    static constexpr unsigned long ExitWaitMs = 2000;

    void watch(QWindow *window)
    {
        if (m_watched.contains(window))
            return;
        m_watched.append(window);
        connect(window, &QWindow::visibleChanged, this, &KeptWindows::publish);
        connect(window, &QObject::destroyed, this, &KeptWindows::publish);
    }

    // The keeper learns what the program shows once the step that changed
    // it is done: a window shown just before its owner, in one step, never
    // reaches it as shown without its owner (to be taken off the screen a
    // moment after it was mapped, and mapped again later).
    void publish()
    {
        if (m_publishing)
            return;
        m_publishing = true;
        QMetaObject::invokeMethod(this, &KeptWindows::send, Qt::QueuedConnection);
    }

    // The id is read only of a window that has one: asking for it would
    // create a native window.
    static quint32 idOf(const QWindow *window) { return window && window->handle() ? quint32(window->winId()) : 0; }
    static bool shown(const QWindow *window) { return window && window->handle() && window->isVisible(); }

    void send()
    {
        m_publishing = false;
        for (int i = 0; i < m_pairs.size();) {
            if (!m_pairs.at(i).owned || !m_pairs.at(i).owner)
                m_pairs.removeAt(i);
            else
                ++i;
        }
        m_onTop.removeAll(nullptr);
        m_held.removeAll(nullptr);
        m_watched.removeAll(nullptr);
        QVector<PlatformStackKeeper::Kept> kept;
        for (const Pair &p : m_pairs)
            kept.append({idOf(p.owned), idOf(p.owner), shown(p.owned), shown(p.owner), m_held.contains(p.owned)});
        for (const QPointer<QWindow> &window : m_onTop)
            kept.append({idOf(window), 0, shown(window), false, false});
        PlatformStackKeeper *keeper = m_keeper;
        QMetaObject::invokeMethod(keeper, [keeper, kept] { keeper->setKept(kept); }, Qt::QueuedConnection);
    }

    QThread m_thread;
    PlatformStackKeeper *m_keeper = nullptr;
    QVector<Pair> m_pairs;
    QVector<QPointer<QWindow>> m_onTop;
    QVector<QPointer<QWindow>> m_held;
    QVector<QPointer<QWindow>> m_watched;
    bool m_publishing = false;
};

// One for each application object in turn (a test may make several); it
// goes with the application.
KeptWindows *keptWindows()
{
    static QPointer<KeptWindows> instance;
    if (!QCoreApplication::instance() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    if (!instance)
        instance = new KeptWindows(QCoreApplication::instance());
    return instance;
}

// A managed tool window goes with its owner: a window manager may keep a
// minimised window mapped under the others, and its tool windows with it in
// plain sight. Hidden while the owner is minimised or hidden, shown again
// when it returns, if the program had it shown. A held one stays.
//
// A manager takes the owner named by a window it manages only when it
// manages the owner already, and stacks the window as a stranger otherwise
// (over or under its owner, by chance); one that stops managing the owner
// (hidden, it is withdrawn) forgets it as the window's owner for good. So
// whenever the owner comes back, every tool window it has on the screen
// (shown before it, shown again with it, or held there the whole time)
// names it again once it is managed, and goes up in its owner's group.
class FollowsOwner : public QObject
{
public:
    FollowsOwner(QWindow *owned, QWindow *owner) : QObject(owned), m_owned(owned), m_owner(owner)
    {
        connect(owner, &QWindow::windowStateChanged, this, &FollowsOwner::ownerChanged);
        connect(owner, &QWindow::visibleChanged, this, &FollowsOwner::ownerChanged);
        connect(owned, &QWindow::visibleChanged, this, &FollowsOwner::shown);
    }

    void setHeld(bool held)
    {
        m_held = held;
        follow();
    }

private:
    bool ownerUp() const { return m_owner->isVisible() && !(m_owner->windowStates() & Qt::WindowMinimized); }

    void shown(bool visible)
    {
        // Shown before its owner: it goes up when the owner comes.
        if (visible && m_owner && ownerUp())
            raiseLater();
    }

    // Once the step that shows them is done: the owner may be shown right
    // after the window, in the same step.
    void raiseLater() { QMetaObject::invokeMethod(this, &FollowsOwner::raise, Qt::QueuedConnection); }

    void raise()
    {
        if (m_owned && m_owner && m_owned->isVisible() && ownerUp()) {
            m_owned->raise();
            m_tellTries = 0;
            tellOwner();
        }
    }

    // A manager ignores an owner it does not manage yet when it reads the
    // owned window's WM_TRANSIENT_FOR (mutter then stacks it as a stranger,
    // under its owner by chance). Once the owner is managed (it has a
    // WM_STATE), the property is written again: the manager reads it anew.
    void tellOwner()
    {
        if (!m_owned || !m_owner || !m_owned->isVisible() || !ownerUp() || !m_owned->handle() || !m_owner->handle())
            return;
        xcb_connection_t *c = PlatformXcbAtom::programsConnection();
        if (!c)
            return;
        const xcb_window_t owned = xcb_window_t(m_owned->winId());
        const xcb_window_t owner = xcb_window_t(m_owner->winId());
        const xcb_atom_t wmState = PlatformXcbAtom::named(c, "WM_STATE");
        xcb_generic_error_t *error = nullptr;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, owner, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 2), &error);
        std::free(error);
        const bool managed = reply && reply->type != XCB_NONE && xcb_get_property_value_length(reply) >= 4
                             && static_cast<const quint32 *>(xcb_get_property_value(reply))[0] == 1;
        std::free(reply);
        if (managed) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, owned, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                                &owner);
            xcb_flush(c);
        } else if (++m_tellTries < TellTries) {
            QTimer::singleShot(TellEveryMs, this, &FollowsOwner::tellOwner);
        }
    }

    // A manager that reads the same owner again takes it for no change, and
    // keeps the one it knew, gone with its window: a window held while its
    // owner goes names no owner until the owner is back.
    void forgetOwner()
    {
        xcb_connection_t *c = PlatformXcbAtom::programsConnection();
        if (!m_owned->handle() || !c)
            return;
        xcb_delete_property(c, xcb_window_t(m_owned->winId()), XCB_ATOM_WM_TRANSIENT_FOR);
        xcb_flush(c);
    }

    void follow()
    {
        if (!m_owned || !m_owner)
            return;
        const bool ownerUp = this->ownerUp();
        if (!ownerUp && m_owned->isVisible() && m_held) {
            forgetOwner();
        } else if (!ownerUp && m_owned->isVisible()) {
            m_hiddenHere = true;
            m_owned->hide();
        } else if (ownerUp && m_hiddenHere) {
            m_hiddenHere = false;
            m_owned->show();
        }
    }

    void ownerChanged()
    {
        const bool wasShown = m_owned && m_owned->isVisible();
        follow();
        // Shown again by follow(), it goes up as it shows.
        if (wasShown && m_owner && ownerUp())
            raiseLater();
    }

    QPointer<QWindow> m_owned;
    QPointer<QWindow> m_owner;
    bool m_hiddenHere = false;
    bool m_held = false;
    int m_tellTries = 0;
    static constexpr int TellTries = 100;
    static constexpr int TellEveryMs = 20;
};

// The name the running window manager gives itself (on the window that
// _NET_SUPPORTING_WM_CHECK names); empty without one.
QByteArray windowManagerName()
{
    xcb_connection_t *c = PlatformXcbAtom::programsConnection();
    if (!c)
        return QByteArray();
    QByteArray name;
    const xcb_window_t root = xcb_window_t(QX11Info::appRootWindow());
    const xcb_atom_t check = PlatformXcbAtom::named(c, "_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t wmName = PlatformXcbAtom::named(c, "_NET_WM_NAME");
    xcb_get_property_reply_t *checkReply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    if (checkReply && checkReply->format == 32 && xcb_get_property_value_length(checkReply) >= 4) {
        const xcb_window_t wm = *static_cast<const xcb_window_t *>(xcb_get_property_value(checkReply));
        // The manager's window may be gone with it.
        xcb_generic_error_t *error = nullptr;
        xcb_get_property_reply_t *nameReply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, wm, wmName, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), &error);
        std::free(error);
        if (nameReply && nameReply->format == 8)
            name = QByteArray(static_cast<const char *>(xcb_get_property_value(nameReply)),
                              xcb_get_property_value_length(nameReply));
        std::free(nameReply);
    }
    std::free(checkReply);
    return name;
}

// Managers that put every override-redirect window back above the topmost
// window they manage whenever their stack changes.
bool managerLiftsBypassingWindows()
{
    const QByteArray name = windowManagerName().toLower();
    return name == "mutter" || name == "gnome shell";
}

} // namespace

namespace PlatformOwnedWindows {

Qt::WindowFlags ownedWindowFlags()
{
    const Qt::WindowFlags tool = Qt::Tool | Qt::FramelessWindowHint;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && managerLiftsBypassingWindows())
        return tool | Qt::WindowDoesNotAcceptFocus;
    return tool | Qt::X11BypassWindowManagerHint;
}

void keepAbove(QWindow *owned, QWindow *owner)
{
    if (!owned || !owner || owned == owner)
        return;
    // A managed tool window is kept above its owner and hidden with it by
    // the window manager.
    if (!(owned->flags() & Qt::X11BypassWindowManagerHint)) {
        owned->setTransientParent(owner);
        if (!owned->findChild<FollowsOwner *>(QString(), Qt::FindDirectChildrenOnly))
            new FollowsOwner(owned, owner);
        return;
    }
    if (KeptWindows *k = keptWindows())
        k->add(owned, owner);
}

void holdOnScreen(QWindow *owned, bool held)
{
    if (!owned)
        return;
    if (auto *follows = owned->findChild<FollowsOwner *>(QString(), Qt::FindDirectChildrenOnly)) {
        follows->setHeld(held);
        return;
    }
    if (KeptWindows *k = keptWindows())
        k->setHeld(owned, held);
}

void keepOnTop(QWindow *window)
{
    if (!window)
        return;
    if (KeptWindows *k = keptWindows())
        k->addOnTop(window);
}

} // namespace PlatformOwnedWindows
