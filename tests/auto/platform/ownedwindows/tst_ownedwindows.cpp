// Owned windows stay above their owner and windows kept on top above every
// other, from the moment they are kept on, whether this program or another
// raises the owner, on an X server without a window manager (the toolbars'
// run under window managers is scripts/e2e-toolbars-wm.sh). The test runs on
// an X server of its own and reads the stacking order from the server.

#include "Platform/PlatformOwnedWindows.h"
#include "ZelkTestWait.h"
#include "ZelkTestXServer.h"

#include <QGuiApplication>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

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

} // namespace

class TestOwnedWindows : public QObject
{
    Q_OBJECT

private slots:
    void ownedStayAbove_data();
    void ownedStayAbove();
    void onTopStaysAbove();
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

    // Undecorated and as large as the screen, as the main window.
    auto owner = window({0, 0, 800, 600}, QStringLiteral("owner"), Qt::Window | Qt::FramelessWindowHint);
    auto owned = window({0, 0, 800, 25}, QStringLiteral("owned"), Kept);
    auto grand = window({370, 0, 60, 25}, QStringLiteral("owned by owned"), Kept);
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
