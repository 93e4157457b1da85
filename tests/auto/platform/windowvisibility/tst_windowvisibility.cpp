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
    OtherWorkspace,      // unmapped with WM_STATE normal, as xfwm4 leaves a window on another workspace
    OnAWorkspace,        // unmapped, _NET_WM_DESKTOP set (a window manager's, without WM_STATE)
    WithdrawnState,      // unmapped with WM_STATE withdrawn
    InsideUnmappedParent,
    Destroyed,
    NoId,
    IdWiderThanX,
    NoDisplay,           // mapped, asked without $DISPLAY
};

// Which display the window is asked of, while $DISPLAY names another server
// (a second start on another display) or the window's own.
enum class AskOf {
    Default,        // $DISPLAY, the window's own server
    ItsDisplay,     // its own display named, $DISPLAY another server
    OtherDefault,   // nothing named, $DISPLAY another server
    Unreachable,    // a display that no server serves
};

} // namespace

Q_DECLARE_METATYPE(Scene)
Q_DECLARE_METATYPE(AskOf)

class TestWindowVisibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void visibility_data();
    void visibility();

private:
    ZelkTestXServer m_server;
    ZelkTestXServer m_other;
    QByteArray m_display;
    QByteArray m_otherDisplay;
};

void TestWindowVisibility::initTestCase()
{
    m_display = m_server.start();
    QVERIFY2(!m_display.isEmpty(), "Xvfb did not start");
    m_otherDisplay = m_other.start();
    QVERIFY2(!m_otherDisplay.isEmpty(), "the second Xvfb did not start");
    qputenv("DISPLAY", m_display);
}

void TestWindowVisibility::visibility_data()
{
    QTest::addColumn<Scene>("scene");
    QTest::addColumn<AskOf>("askOf");
    QTest::addColumn<Visibility>("expected");
    QTest::newRow("mapped") << Scene::Mapped << AskOf::Default << Visibility::Shown;
    QTest::newRow("never mapped") << Scene::NeverMapped << AskOf::Default << Visibility::NotShown;
    QTest::newRow("hidden") << Scene::Hidden << AskOf::Default << Visibility::NotShown;
    QTest::newRow("minimised") << Scene::Minimised << AskOf::Default << Visibility::Shown;
    QTest::newRow("on another workspace (WM_STATE normal)") << Scene::OtherWorkspace << AskOf::Default
                                                            << Visibility::Shown;
    QTest::newRow("placed on a workspace (_NET_WM_DESKTOP)") << Scene::OnAWorkspace << AskOf::Default
                                                             << Visibility::Shown;
    QTest::newRow("withdrawn") << Scene::WithdrawnState << AskOf::Default << Visibility::NotShown;
    QTest::newRow("inside an unmapped parent") << Scene::InsideUnmappedParent << AskOf::Default
                                               << Visibility::NotShown;
    QTest::newRow("destroyed") << Scene::Destroyed << AskOf::Default << Visibility::Gone;
    QTest::newRow("no id") << Scene::NoId << AskOf::Default << Visibility::Unknown;
    QTest::newRow("id wider than X's") << Scene::IdWiderThanX << AskOf::Default << Visibility::Unknown;
    QTest::newRow("no display") << Scene::NoDisplay << AskOf::Default << Visibility::Unknown;
    QTest::newRow("mapped, asked of its display from another") << Scene::Mapped << AskOf::ItsDisplay
                                                               << Visibility::Shown;
    QTest::newRow("hidden, asked of its display from another") << Scene::Hidden << AskOf::ItsDisplay
                                                               << Visibility::NotShown;
    // The id names nothing on the asker's own display: what the display
    // option is there for.
    QTest::newRow("mapped, asked of the asker's display") << Scene::Mapped << AskOf::OtherDefault
                                                          << Visibility::Gone;
    QTest::newRow("mapped, its display out of reach") << Scene::Mapped << AskOf::Unreachable
                                                      << Visibility::Unknown;
}

void TestWindowVisibility::visibility()
{
    QFETCH(Scene, scene);
    QFETCH(AskOf, askOf);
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
    auto setDesktop = [c](xcb_window_t w, uint32_t desktop) {
        const char name[] = "_NET_WM_DESKTOP";
        xcb_intern_atom_reply_t *a =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, a->atom, XCB_ATOM_CARDINAL, 32, 1, &desktop);
        std::free(a);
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
    case Scene::OtherWorkspace:
        xcb_map_window(c, window);
        xcb_unmap_window(c, window);
        setWmState(window, 1);
        id = window;
        break;
    case Scene::OnAWorkspace:
        xcb_map_window(c, window);
        xcb_unmap_window(c, window);
        setDesktop(window, 1);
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
    QByteArray display;
    switch (askOf) {
    case AskOf::Default:
        break;
    case AskOf::ItsDisplay:
        display = m_display;
        env.setEnv("DISPLAY", m_otherDisplay);
        break;
    case AskOf::OtherDefault:
        env.setEnv("DISPLAY", m_otherDisplay);
        break;
    case AskOf::Unreachable:
        display = ":" + QByteArray::number(m_display.mid(1).toInt() + 4000);
        break;
    }
    QCOMPARE(PlatformWindowVisibility::of(id, display), expected);
}

ZELK_TEST_MAIN(TestWindowVisibility)
#include "tst_windowvisibility.moc"
