#include "Platform/PlatformWindowVisibility.h"

#include "ZelkTestEnvironment.h"
#include "ZelkTestXServer.h"

#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using Visibility = PlatformWindowVisibility::Visibility;
Q_DECLARE_METATYPE(Visibility)

namespace {

struct Disconnect
{
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};

// How the other client leaves its window.
enum class Scene {
    Mapped,
    NeverMapped,
    Hidden,              // mapped, then unmapped, as a window is hidden
    Minimised,           // unmapped with WM_STATE iconic, as a window manager leaves it
    WithdrawnState,      // unmapped with WM_STATE withdrawn
    InsideUnmappedParent,
    Destroyed,
    NoId,
    IdWiderThanX,
    NoDisplay,           // mapped, asked without $DISPLAY
};

} // namespace

Q_DECLARE_METATYPE(Scene)

class TestWindowVisibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void visibility_data();
    void visibility();

private:
    ZelkTestXServer m_server;
    QByteArray m_display;
};

void TestWindowVisibility::initTestCase()
{
    m_display = m_server.start();
    QVERIFY2(!m_display.isEmpty(), "Xvfb did not start");
    qputenv("DISPLAY", m_display);
}

void TestWindowVisibility::visibility_data()
{
    QTest::addColumn<Scene>("scene");
    QTest::addColumn<Visibility>("expected");
    QTest::newRow("mapped") << Scene::Mapped << Visibility::Shown;
    QTest::newRow("never mapped") << Scene::NeverMapped << Visibility::NotShown;
    QTest::newRow("hidden") << Scene::Hidden << Visibility::NotShown;
    QTest::newRow("minimised") << Scene::Minimised << Visibility::Shown;
    QTest::newRow("withdrawn") << Scene::WithdrawnState << Visibility::NotShown;
    QTest::newRow("inside an unmapped parent") << Scene::InsideUnmappedParent << Visibility::NotShown;
    QTest::newRow("destroyed") << Scene::Destroyed << Visibility::NotShown;
    QTest::newRow("no id") << Scene::NoId << Visibility::Unknown;
    QTest::newRow("id wider than X's") << Scene::IdWiderThanX << Visibility::Unknown;
    QTest::newRow("no display") << Scene::NoDisplay << Visibility::Unknown;
}

void TestWindowVisibility::visibility()
{
    QFETCH(Scene, scene);
    QFETCH(Visibility, expected);
    // The window's owner: another client, which stays connected.
    std::unique_ptr<xcb_connection_t, Disconnect> owner(xcb_connect(m_display.constData(), nullptr));
    xcb_connection_t *c = owner.get();
    QVERIFY(!xcb_connection_has_error(c));
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto makeWindow = [c, screen](xcb_window_t parent) {
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, parent, 10, 10, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        return w;
    };
    auto setWmState = [c](xcb_window_t w, uint32_t state) {
        const char name[] = "WM_STATE";
        xcb_intern_atom_reply_t *a =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const uint32_t value[2] = {state, XCB_WINDOW_NONE};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, a->atom, a->atom, 32, 2, value);
        std::free(a);
    };

    quint64 id = 0;
    const xcb_window_t window = makeWindow(screen->root);
    switch (scene) {
    case Scene::Mapped:
        xcb_map_window(c, window);
        id = window;
        break;
    case Scene::NeverMapped:
        id = window;
        break;
    case Scene::Hidden:
        xcb_map_window(c, window);
        xcb_unmap_window(c, window);
        id = window;
        break;
    case Scene::Minimised:
        xcb_map_window(c, window);
        xcb_unmap_window(c, window);
        setWmState(window, 3);
        id = window;
        break;
    case Scene::WithdrawnState:
        setWmState(window, 0);
        id = window;
        break;
    case Scene::InsideUnmappedParent: {
        const xcb_window_t child = makeWindow(window);
        xcb_map_window(c, child);
        id = child;
        break;
    }
    case Scene::Destroyed:
        xcb_map_window(c, window);
        xcb_destroy_window(c, window);
        id = window;
        break;
    case Scene::NoId:
        xcb_map_window(c, window);
        id = 0;
        break;
    case Scene::IdWiderThanX:
        xcb_map_window(c, window);
        id = quint64(window) | (quint64(1) << 32);
        break;
    case Scene::NoDisplay:
        xcb_map_window(c, window);
        id = window;
        break;
    }
    // Done on the server before another client asks.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    ZelkTestEnvironment env;
    if (scene == Scene::NoDisplay)
        env.setEnv("DISPLAY", QByteArray());
    QCOMPARE(PlatformWindowVisibility::of(id), expected);
}

ZELK_TEST_MAIN(TestWindowVisibility)
#include "tst_windowvisibility.moc"
