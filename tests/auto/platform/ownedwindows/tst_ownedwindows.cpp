// Owned windows stay directly above their owner and hide with it (unless
// held on the screen, as the top toolbar is while the pointer is on it), windows
// kept on top stay above every other, from the moment they are kept on,
// whether this program or another raises the owner; shown in one step with
// their owner, however late a window manager maps it, they are mapped once;
// on an X server without a window manager (the toolbars' run under window
// managers is scripts/e2e-toolbars-wm.sh). The keeper leaves a window be that another
// client keeps raising, and never holds up the GUI thread. The test runs on
// an X server of its own and reads the stacking order from the server.

#include "Platform/PlatformOwnedWindows.h"
#include "Platform/PlatformStackKeeper.h"
#include "ZelkTestRaisingClient.h"
#include "ZelkTestSlowManager.h"
#include "ZelkTestWait.h"
#include "ZelkTestXServer.h"

#include <QGuiApplication>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// The root's child that holds window: itself, or a window manager's frame.
xcb_window_t topLevel(xcb_connection_t *c, xcb_window_t root, xcb_window_t window)
{
    for (int depth = 0; depth < 16 && window; ++depth) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!tree)
            return 0;
        const xcb_window_t parent = tree->parent;
        free(tree);
        if (parent == root)
            return window;
        window = parent;
    }
    return 0;
}

// The stacking places of the windows' top-levels among the root's children,
// from the bottom up (-1 for one not found).
QVector<int> stackingPlaces(const QVector<quint32> &windows)
{
    QVector<int> places(windows.size(), -1);
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) == 0) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        if (xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
            const xcb_window_t *children = xcb_query_tree_children(tree);
            const int count = xcb_query_tree_children_length(tree);
            for (int w = 0; w < windows.size(); ++w) {
                const xcb_window_t top = topLevel(c, root, windows.at(w));
                for (int i = 0; i < count; ++i) {
                    if (children[i] == top)
                        places[w] = i;
                }
            }
            free(tree);
        }
    }
    xcb_disconnect(c);
    return places;
}

// Raises a window from a connection of its own, as another program does.
void raiseFromOutside(WId window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, xcb_window_t(window), XCB_CONFIG_WINDOW_STACK_MODE, &above);
    // A round trip before leaving: a request still in flight when the
    // client goes may never be carried out.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// Restacks a window directly above sibling from a connection of its own, as
// a window manager stacks a frame it raises among the frames it manages.
void restackFromOutside(WId window, WId sibling)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const uint32_t values[] = {uint32_t(sibling), XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c, xcb_window_t(window), XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// What a window manager does to a window it minimises or restores, or its
// client to one it hides, from a connection of its own.
enum class OwnerGoes { HiddenByProgram, Unmapped, Iconic, NetHidden };

void setOwnerGone(WId window, OwnerGoes how, bool gone)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const auto atom = [c](const char *name) {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_NONE);
        free(reply);
        return a;
    };
    const xcb_window_t w = xcb_window_t(window);
    switch (how) {
    case OwnerGoes::HiddenByProgram:
        break;
    case OwnerGoes::Unmapped:
        if (gone)
            xcb_unmap_window(c, w);
        else
            xcb_map_window(c, w);
        break;
    case OwnerGoes::Iconic: {
        // ICCCM: IconicState 3, NormalState 1.
        const uint32_t state[] = {gone ? 3u : 1u, XCB_NONE};
        const xcb_atom_t wmState = atom("WM_STATE");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, wmState, wmState, 32, 2, state);
        break;
    }
    case OwnerGoes::NetHidden: {
        const xcb_atom_t hidden = atom("_NET_WM_STATE_HIDDEN");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, gone ? 1 : 0,
                            &hidden);
        break;
    }
    }
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// The window is mapped on the server (whatever the program thinks of it).
bool viewable(const QWindow *window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(window->winId())), nullptr);
    const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    xcb_disconnect(c);
    return mapped;
}

// The maps and unmaps of a window on the server, from when it is made on.
class MapEvents
{
public:
    explicit MapEvents(WId window) : m_connection(xcb_connect(nullptr, nullptr))
    {
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, xcb_window_t(window), XCB_CW_EVENT_MASK, &mask);
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    ~MapEvents() { xcb_disconnect(m_connection); }
    MapEvents(const MapEvents &) = delete;
    MapEvents &operator=(const MapEvents &) = delete;

    // Those seen so far, in order: "map" and "unmap".
    QStringList seen()
    {
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_MAP_NOTIFY)
                m_seen << QStringLiteral("map");
            else if (type == XCB_UNMAP_NOTIFY)
                m_seen << QStringLiteral("unmap");
            free(event);
        }
        return m_seen;
    }

private:
    xcb_connection_t *m_connection;
    QStringList m_seen;
};

// Each window stacked directly or indirectly above the one before it.
bool stackedUpwards(const QVector<QWindow *> &windows)
{
    QVector<quint32> ids;
    for (QWindow *w : windows)
        ids.append(quint32(w->winId()));
    const QVector<int> places = stackingPlaces(ids);
    int previous = -1;
    for (int at : places) {
        if (at < 0 || at <= previous)
            return false;
        previous = at;
    }
    return true;
}

std::unique_ptr<QWindow> window(const QRect &geometry, const QString &title,
                                Qt::WindowFlags flags = Qt::Window)
{
    auto w = std::make_unique<QWindow>();
    w->setFlags(flags);
    w->setGeometry(geometry);
    w->setTitle(title);
    return w;
}

// The toolbars' windows: frameless tool windows past the window manager.
constexpr Qt::WindowFlags Kept = Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint;

// The main window and its toolbars: an owner undecorated and as large as
// the screen, a strip across its top, a small window over the strip's middle.
struct ToolbarsShape
{
    std::unique_ptr<QWindow> owner;
    std::unique_ptr<QWindow> owned;
    std::unique_ptr<QWindow> grand;
};
ToolbarsShape toolbarsShape()
{
    return {window({0, 0, 800, 600}, QStringLiteral("owner"), Qt::Window | Qt::FramelessWindowHint),
            window({0, 0, 800, 25}, QStringLiteral("owned"), Kept),
            window({370, 0, 60, 25}, QStringLiteral("owned by owned"), Kept)};
}

} // namespace

Q_DECLARE_METATYPE(OwnerGoes)

class TestOwnedWindows : public QObject
{
    Q_OBJECT

private slots:
    void ownedStayAbove_data();
    void ownedStayAbove();
    void ownedGoUnderOtherWindows_data();
    void ownedGoUnderOtherWindows();
    void ownedHideWithOwner_data();
    void ownedHideWithOwner();
    void heldWindowsStayWhileTheOwnerGoes_data();
    void heldWindowsStayWhileTheOwnerGoes();
    void shownWithTheOwnerMapsOnce_data();
    void shownWithTheOwnerMapsOnce();
    void heldWindowsComeAboveTheOwnerMappedLate();
    void ownerThatNeverComesTakesThemAway();
    void onTopStaysAbove();
    void contestedWindowIsLeftBe();
    void busyServerHoldsNoGuiThread();
};

void TestOwnedWindows::ownedStayAbove_data()
{
    QTest::addColumn<bool>("fromOutside");
    QTest::addColumn<bool>("chain");
    QTest::newRow("raised by the program") << false << false;
    QTest::newRow("raised by another program") << true << false;
    QTest::newRow("raised, an owned window owns one") << false << true;
}

void TestOwnedWindows::ownedStayAbove()
{
    QFETCH(bool, fromOutside);
    QFETCH(bool, chain);

    ToolbarsShape shape = toolbarsShape();
    auto &owner = shape.owner;
    auto &owned = shape.owned;
    auto &grand = shape.grand;
    auto other = window({200, 200, 300, 100}, QStringLiteral("another program's"));
    owned->show();
    if (chain)
        grand->show();
    // Mapped after what it owns, so on top of it at first.
    owner->show();
    PlatformOwnedWindows::keepAbove(owned.get(), owner.get());
    QVector<QWindow *> expected{owner.get(), owned.get()};
    if (chain) {
        PlatformOwnedWindows::keepAbove(grand.get(), owned.get());
        expected.append(grand.get());
    }
    QVERIFY2(QTest::qWaitFor([&] { return stackedUpwards(expected); }, ZelkTestHangMs),
             "the owner covers what it owns once shown");

    // Shown last, so on top: the owner's raise shows as the owner above it.
    other->show();
    QVERIFY(QTest::qWaitFor([&] { return stackedUpwards({owner.get(), other.get()}); }, ZelkTestHangMs));

    if (fromOutside) {
        raiseFromOutside(owner->winId());
    } else {
        owner->raise();
    }
    QVERIFY2(QTest::qWaitFor([&] { return stackedUpwards({other.get(), owner.get()}); }, ZelkTestHangMs),
             "the owner did not come up");
    QVERIFY2(QTest::qWaitFor([&] { return stackedUpwards(expected); }, ZelkTestHangMs),
             "the owner covers what it owns");
}

void TestOwnedWindows::ownedGoUnderOtherWindows_data()
{
    QTest::addColumn<bool>("shownLast");
    // Another program's window a window manager raises: it goes directly
    // above the frames it manages, under any window that bypasses it.
    QTest::newRow("another program's window restacked over the owner") << false;
    // At start: a window that is mapped goes on top of every other.
    QTest::newRow("owned shown over another program's window") << true;
}

void TestOwnedWindows::ownedGoUnderOtherWindows()
{
    QFETCH(bool, shownLast);

    ToolbarsShape shape = toolbarsShape();
    auto &owner = shape.owner;
    auto &owned = shape.owned;
    auto &grand = shape.grand;
    // At the top of the screen, where the owned windows are.
    auto other = window({0, 0, 500, 200}, QStringLiteral("another program's"));
    owner->show();
    if (shownLast)
        other->show();
    owned->show();
    grand->show();
    PlatformOwnedWindows::keepAbove(owned.get(), owner.get());
    PlatformOwnedWindows::keepAbove(grand.get(), owned.get());
    if (!shownLast) {
        QVERIFY(QTest::qWaitFor([&] { return stackedUpwards({owner.get(), owned.get(), grand.get()}); },
                                ZelkTestHangMs));
        other->show();
        QVERIFY(QTest::qWaitFor([&] { return stackedUpwards({grand.get(), other.get()}); }, ZelkTestHangMs));
        restackFromOutside(other->winId(), owner->winId());
    }
    QVERIFY2(QTest::qWaitFor([&] { return stackedUpwards({owner.get(), owned.get(), grand.get(), other.get()}); },
                             ZelkTestHangMs),
             "the owned windows lie over another program's window above their owner");
}

void TestOwnedWindows::ownedHideWithOwner_data()
{
    QTest::addColumn<OwnerGoes>("how");
    QTest::newRow("owner hidden by the program") << OwnerGoes::HiddenByProgram;
    QTest::newRow("owner unmapped") << OwnerGoes::Unmapped;
    QTest::newRow("owner iconic") << OwnerGoes::Iconic;
    QTest::newRow("owner hidden by state") << OwnerGoes::NetHidden;
}

void TestOwnedWindows::ownedHideWithOwner()
{
    QFETCH(OwnerGoes, how);

    ToolbarsShape shape = toolbarsShape();
    auto &owner = shape.owner;
    auto &owned = shape.owned;
    auto &grand = shape.grand;
    auto hiddenOwned = window({0, 500, 100, 25}, QStringLiteral("owned, hidden while the owner is"), Kept);
    auto onTop = window({600, 200, 200, 80}, QStringLiteral("on top"), Kept | Qt::WindowStaysOnTopHint);
    owner->show();
    owned->show();
    grand->show();
    hiddenOwned->show();
    onTop->show();
    PlatformOwnedWindows::keepAbove(owned.get(), owner.get());
    PlatformOwnedWindows::keepAbove(grand.get(), owned.get());
    PlatformOwnedWindows::keepAbove(hiddenOwned.get(), owner.get());
    PlatformOwnedWindows::keepOnTop(onTop.get());
    QVERIFY(QTest::qWaitFor([&] { return stackedUpwards({owner.get(), owned.get(), grand.get()}); }, ZelkTestHangMs));

    if (how == OwnerGoes::HiddenByProgram)
        owner->hide();
    else
        setOwnerGone(owner->winId(), how, true);
    QVERIFY2(QTest::qWaitFor([&] { return !viewable(owned.get()) && !viewable(grand.get()); }, ZelkTestHangMs),
             "the owned windows stay on the screen without their owner");
    // For the program they are still shown; the window on top stays.
    QVERIFY(owned->isVisible() && grand->isVisible());
    QVERIFY(viewable(onTop.get()));
    // One the program hides meanwhile stays hidden when the owner returns.
    hiddenOwned->hide();

    if (how == OwnerGoes::HiddenByProgram)
        owner->show();
    else
        setOwnerGone(owner->winId(), how, false);
    QVERIFY2(QTest::qWaitFor([&] { return viewable(owned.get()) && viewable(grand.get()); }, ZelkTestHangMs),
             "the owned windows did not come back with their owner");
    QVERIFY2(QTest::qWaitFor([&] { return stackedUpwards({owner.get(), owned.get(), grand.get()}); }, ZelkTestHangMs),
             "the owned windows came back under their owner");
    QVERIFY(viewable(onTop.get()));
    QVERIFY2(!viewable(hiddenOwned.get()), "a window the program hid came back with the owner");
}

void TestOwnedWindows::heldWindowsStayWhileTheOwnerGoes_data()
{
    QTest::addColumn<OwnerGoes>("how");
    QTest::newRow("owner hidden by the program") << OwnerGoes::HiddenByProgram;
    QTest::newRow("owner unmapped") << OwnerGoes::Unmapped;
}

void TestOwnedWindows::heldWindowsStayWhileTheOwnerGoes()
{
    QFETCH(OwnerGoes, how);

    // The bar held (the pointer is on it or its handle), another window of
    // the owner not: the one not held shows that the keeper has seen the
    // owner go.
    ToolbarsShape shape = toolbarsShape();
    auto &owner = shape.owner;
    auto &owned = shape.owned;
    auto &grand = shape.grand;
    auto notHeld = window({0, 500, 100, 25}, QStringLiteral("owned, not held"), Kept);
    owner->show();
    owned->show();
    grand->show();
    notHeld->show();
    PlatformOwnedWindows::keepAbove(owned.get(), owner.get());
    PlatformOwnedWindows::keepAbove(grand.get(), owned.get());
    PlatformOwnedWindows::keepAbove(notHeld.get(), owner.get());
    QVERIFY(QTest::qWaitFor([&] { return stackedUpwards({owner.get(), owned.get(), grand.get()}); }, ZelkTestHangMs));
    PlatformOwnedWindows::holdOnScreen(owned.get(), true);

    if (how == OwnerGoes::HiddenByProgram)
        owner->hide();
    else
        setOwnerGone(owner->winId(), how, true);
    QVERIFY2(QTest::qWaitFor([&] { return !viewable(notHeld.get()); }, ZelkTestHangMs),
             "a window not held stays on the screen without its owner");
    QVERIFY2(viewable(owned.get()) && viewable(grand.get()), "the held window or the one it owns left the screen");

    // Let go while the owner is gone: both leave.
    PlatformOwnedWindows::holdOnScreen(owned.get(), false);
    QVERIFY2(QTest::qWaitFor([&] { return !viewable(owned.get()) && !viewable(grand.get()); }, ZelkTestHangMs),
             "the windows let go stay on the screen without their owner");

    if (how == OwnerGoes::HiddenByProgram)
        owner->show();
    else
        setOwnerGone(owner->winId(), how, false);
    QVERIFY2(QTest::qWaitFor([&] { return stackedUpwards({owner.get(), owned.get(), grand.get()}); }, ZelkTestHangMs),
             "the windows let go did not come back above their owner");
}

void TestOwnedWindows::shownWithTheOwnerMapsOnce_data()
{
    QTest::addColumn<int>("managerDelayMs");
    QTest::newRow("the owner mapped at once") << 0;
    // A window manager maps the owner when it has made its frame.
    QTest::newRow("the owner mapped late by a window manager") << 500;
}

void TestOwnedWindows::shownWithTheOwnerMapsOnce()
{
    QFETCH(int, managerDelayMs);

    // The toolbars come back with the main window: all hidden, then shown
    // in one step, the owned windows first (the main window's report of its
    // channel shows them before it shows itself).
    ToolbarsShape shape = toolbarsShape();
    auto &owner = shape.owner;
    auto &owned = shape.owned;
    auto &grand = shape.grand;
    owner->show();
    owned->show();
    grand->show();
    PlatformOwnedWindows::keepAbove(owned.get(), owner.get());
    PlatformOwnedWindows::keepAbove(grand.get(), owned.get());
    QVERIFY(QTest::qWaitFor([&] { return stackedUpwards({owner.get(), owned.get(), grand.get()}); }, ZelkTestHangMs));
    grand->hide();
    owned->hide();
    owner->hide();
    QVERIFY(QTest::qWaitFor([&] { return !viewable(owner.get()) && !viewable(owned.get()); }, ZelkTestHangMs));

    ZelkTestSlowManager manager;
    if (managerDelayMs > 0)
        QVERIFY(manager.start(managerDelayMs));
    MapEvents ownedEvents(owned->winId());
    MapEvents grandEvents(grand->winId());
    // Past the keeper's gap between passes: its next pass comes at once.
    QTest::qWait(200);
    owned->show();
    grand->show();
    owner->show();
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return viewable(owner.get()) && viewable(owned.get()) && viewable(grand.get())
                            && stackedUpwards({owner.get(), owned.get(), grand.get()});
                 },
                 ZelkTestHangMs),
             "the owned windows did not come back above their owner");
    // Mapped again, it would have flashed and come back late.
    QCOMPARE(ownedEvents.seen().join(QLatin1Char(' ')), QStringLiteral("map"));
    QCOMPARE(grandEvents.seen().join(QLatin1Char(' ')), QStringLiteral("map"));
}

void TestOwnedWindows::heldWindowsComeAboveTheOwnerMappedLate()
{
    // The toolbar held on the screen while the main window is gone; the
    // main window comes back, mapped by a window manager a while later and
    // on top of the stack, as managers map a window. The held windows go
    // back above it at once, not when the wait for an owner that never
    // comes ends.
    ToolbarsShape shape = toolbarsShape();
    auto &owner = shape.owner;
    auto &owned = shape.owned;
    auto &grand = shape.grand;
    owner->show();
    owned->show();
    grand->show();
    PlatformOwnedWindows::keepAbove(owned.get(), owner.get());
    PlatformOwnedWindows::keepAbove(grand.get(), owned.get());
    QVERIFY(QTest::qWaitFor([&] { return stackedUpwards({owner.get(), owned.get(), grand.get()}); }, ZelkTestHangMs));
    PlatformOwnedWindows::holdOnScreen(owned.get(), true);
    owner->hide();
    QVERIFY(QTest::qWaitFor([&] { return !viewable(owner.get()); }, ZelkTestHangMs));
    QVERIFY(viewable(owned.get()) && viewable(grand.get()));

    ZelkTestSlowManager manager;
    QVERIFY(manager.start(500));
    {
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        QVERIFY(xcb_connection_has_error(c) == 0);
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, xcb_window_t(owner->winId()), XCB_CONFIG_WINDOW_STACK_MODE, &above);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
    }
    // Past the keeper's gap between passes: its next pass comes at once,
    // before the manager maps the owner.
    QTest::qWait(200);
    owner->show();
    QVERIFY(QTest::qWaitFor([&] { return viewable(owner.get()); }, ZelkTestHangMs));
    QVERIFY2(QTest::qWaitFor([&] { return stackedUpwards({owner.get(), owned.get(), grand.get()}); },
                             int(PlatformStackKeeper::OwnerMapWaitMs / 2)),
             "the held windows stayed under the owner until the wait for it ended");
}

void TestOwnedWindows::ownerThatNeverComesTakesThemAway()
{
    ToolbarsShape shape = toolbarsShape();
    auto &owner = shape.owner;
    auto &owned = shape.owned;
    owner->show();
    owned->show();
    PlatformOwnedWindows::keepAbove(owned.get(), owner.get());
    QVERIFY(QTest::qWaitFor([&] { return stackedUpwards({owner.get(), owned.get()}); }, ZelkTestHangMs));
    owned->hide();
    owner->hide();
    QVERIFY(QTest::qWaitFor([&] { return !viewable(owner.get()) && !viewable(owned.get()); }, ZelkTestHangMs));

    // A window manager that holds the owner's map far longer than any makes
    // its frame: the owned window shown with it does not stay without it.
    ZelkTestSlowManager manager;
    QVERIFY(manager.start(10 * ZelkTestHangMs));
    owned->show();
    owner->show();
    QVERIFY(QTest::qWaitFor([&] { return viewable(owned.get()); }, ZelkTestHangMs));
    QVERIFY2(QTest::qWaitFor([&] { return !viewable(owned.get()); }, ZelkTestHangMs),
             "the owned window stays on the screen for an owner that never shows");
    QVERIFY(!viewable(owner.get()));
}

void TestOwnedWindows::onTopStaysAbove()
{
    auto onTop = window({600, 200, 200, 80}, QStringLiteral("on top"), Kept | Qt::WindowStaysOnTopHint);
    auto full = window({0, 0, 800, 600}, QStringLiteral("full screen"), Qt::Window | Qt::FramelessWindowHint);
    auto other = window({200, 200, 300, 100}, QStringLiteral("another program's"));
    onTop->show();
    PlatformOwnedWindows::keepOnTop(onTop.get());
    // Each comes up after it: a window as large as the screen, another
    // program's window, the first one raised from outside again.
    full->show();
    QVERIFY2(QTest::qWaitFor([&] { return stackedUpwards({full.get(), onTop.get()}); }, ZelkTestHangMs),
             "the window as large as the screen covers the window on top");
    other->show();
    QVERIFY2(QTest::qWaitFor([&] { return stackedUpwards({other.get(), onTop.get()}); }, ZelkTestHangMs),
             "another program's window covers the window on top");
    raiseFromOutside(full->winId());
    QVERIFY2(QTest::qWaitFor([&] { return stackedUpwards({other.get(), full.get()}); }, ZelkTestHangMs),
             "the raised window did not come up");
    QVERIFY2(QTest::qWaitFor([&] { return stackedUpwards({full.get(), onTop.get()}); }, ZelkTestHangMs),
             "the raised window covers the window on top");
}

void TestOwnedWindows::contestedWindowIsLeftBe()
{
    auto onTop = window({600, 200, 200, 80}, QStringLiteral("on top"), Kept | Qt::WindowStaysOnTopHint);
    onTop->show();
    PlatformOwnedWindows::keepOnTop(onTop.get());
    QVERIFY(QTest::qWaitFor([&] { return viewable(onTop.get()); }, ZelkTestHangMs));

    // Another client raises its window over the kept one whenever it sees
    // it come up. The rate is what the keeper does within a fixed time: a
    // count, however fast or slow the machine.
    constexpr int ContestMs = 2000;
    ZelkTestRaisingClient contestant;
    QVERIFY(contestant.start(quint32(onTop->winId()), {550, 150, 300, 200}));
    QTest::qWait(ContestMs);
    contestant.stop();
    const int bound = PlatformStackKeeper::MaxRestacksPerRound * (ContestMs / PlatformStackKeeper::RoundMs + 1);
    qInfo("the keeper raised the window %d times, the other client its own %d times", contestant.watchedRestacks(),
          contestant.raises());
    QVERIFY2(contestant.watchedRestacks() >= 1, "the keeper never put the window on top back");
    QVERIFY2(contestant.watchedRestacks() <= bound,
             qPrintable(QStringLiteral("the keeper raised the window %1 times against a client raising its own "
                                       "(%2 raises) within %3 ms, more than %4")
                            .arg(contestant.watchedRestacks())
                            .arg(contestant.raises())
                            .arg(ContestMs)
                            .arg(bound)));

    // The contest over, the next change has the window put back again.
    auto other = window({500, 100, 300, 300}, QStringLiteral("another program's"));
    other->show();
    QVERIFY2(QTest::qWaitFor([&] { return stackedUpwards({other.get(), onTop.get()}); }, ZelkTestHangMs),
             "the keeper rests after the contest is over");
}

void TestOwnedWindows::busyServerHoldsNoGuiThread()
{
    // Away from the pointer (the screen's middle): the toolkit asks the
    // server about pointer devices itself when the pointer enters a window.
    auto owner = window({0, 0, 300, 200}, QStringLiteral("owner"), Qt::Window | Qt::FramelessWindowHint);
    auto owned = window({0, 0, 300, 25}, QStringLiteral("owned"), Kept);
    owned->show();
    owner->show();
    QVERIFY(QTest::qWaitFor([&] { return viewable(owner.get()) && viewable(owned.get()); }, ZelkTestHangMs));

    // A server busy with another client: while it holds a grab, no other
    // client's request is answered. The grab ends when the GUI thread has
    // run on, or at the bound.
    std::atomic<bool> grabbed{false};
    std::atomic<bool> released{false};
    std::atomic<bool> guiRan{false};
    std::thread busy([&] {
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        xcb_grab_server(c);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        grabbed = true;
        for (int waited = 0; !guiRan && waited < ZelkTestHangMs; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        released = true;
        xcb_ungrab_server(c);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
    });
    while (!grabbed)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // Something for the keeper to do, while the server answers nobody else.
    PlatformOwnedWindows::keepAbove(owned.get(), owner.get());
    bool ranDuringGrab = false;
    QTimer::singleShot(100, [&] {
        ranDuringGrab = !released;
        guiRan = true;
    });
    const bool ran = QTest::qWaitFor([&] { return guiRan.load(); }, 2 * ZelkTestHangMs);
    busy.join();
    QVERIFY(ran);
    QVERIFY2(ranDuringGrab, "the GUI thread waited for the busy server");
    QVERIFY2(QTest::qWaitFor([&] { return stackedUpwards({owner.get(), owned.get()}); }, ZelkTestHangMs),
             "the keeper did not put the owned window back once the server answered");
}

int main(int argc, char *argv[])
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        std::fprintf(stderr, "Xvfb is needed (scripts/install-deps.sh)\n");
        return 1;
    }
    ZelkTestXServer server;
    const QByteArray display = server.start();
    if (display.isEmpty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    int status = 1;
    {
        QGuiApplication app(argc, argv);
        TestOwnedWindows test;
        status = QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "tst_ownedwindows.moc"
