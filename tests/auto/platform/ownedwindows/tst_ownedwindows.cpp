// Owned windows stay above their owner on an X server without a window
// manager, whether this program or another raises the owner. The test runs on an X
// server of its own and reads the stacking order from the server.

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
    const QVector<quint32> order = ZelkTestXServer::stackingOrder();
    int previous = -1;
    for (QWindow *w : windows) {
        const int at = order.indexOf(quint32(w->winId()));
        if (at < 0 || at <= previous)
            return false;
        previous = at;
    }
    return true;
}

std::unique_ptr<QWindow> window(const QRect &geometry, const QString &title)
{
    auto w = std::make_unique<QWindow>();
    w->setGeometry(geometry);
    w->setTitle(title);
    return w;
}

} // namespace

class TestOwnedWindows : public QObject
{
    Q_OBJECT

private slots:
    void ownedStayAbove_data();
    void ownedStayAbove();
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

    auto owner = window({0, 0, 800, 600}, QStringLiteral("owner"));
    auto owned = window({0, 0, 800, 25}, QStringLiteral("owned"));
    auto grand = window({370, 0, 60, 25}, QStringLiteral("owned by owned"));
    auto other = window({200, 200, 300, 100}, QStringLiteral("another program's"));
    owner->show();
    owned->show();
    PlatformOwnedWindows::keepAbove(owned.get(), owner.get());
    QVector<QWindow *> expected{owner.get(), owned.get()};
    if (chain) {
        grand->show();
        PlatformOwnedWindows::keepAbove(grand.get(), owned.get());
        expected.append(grand.get());
    }
    // Shown last, so on top: the owner's raise shows as the owner above it.
    other->show();
    QVERIFY(QTest::qWaitFor([&] { return stackedUpwards({owner.get(), other.get()}); }, ZelkTestHangMs));

    if (fromOutside)
        raiseFromOutside(owner->winId());
    else
        owner->raise();
    QVERIFY2(QTest::qWaitFor([&] { return stackedUpwards({other.get(), owner.get()}); }, ZelkTestHangMs),
             "the owner did not come up");
    QVERIFY2(QTest::qWaitFor([&] { return stackedUpwards(expected); }, ZelkTestHangMs),
             "the owner covers what it owns");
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
