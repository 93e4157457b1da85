#include "Platform/PlatformWindowVisibility.h"

#include "ZelkTestEnvironment.h"
#include "ZelkTestXServer.h"

#include <QtTest>

#include <xcb/xcb.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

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
    Silent,         // a display that accepts connections and never answers
                    // (an X forward whose far end sleeps)
    Stopped,        // a display whose server is stopped (frozen)
};

// A display on loopback TCP ("127.0.0.1:N") whose socket listens and never
// answers: the kernel completes every connection, nothing reads or writes.
class SilentDisplay
{
public:
    SilentDisplay()
    {
        for (int number = 200; number < 1000 && m_name.isEmpty(); ++number) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_port = htons(uint16_t(6000 + number));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
                && ::listen(fd, 16) == 0) {
                m_fd = fd;
                m_name = "127.0.0.1:" + QByteArray::number(number);
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    // Closed: the connections waiting on it are reset, and whatever still
    // waits on one of them returns.
    ~SilentDisplay()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    QByteArray name() const { return m_name; }

private:
    int m_fd = -1;
    QByteArray m_name;
};

// What the display says, asked from a thread of the test's own so that an
// ask that never returns fails the row instead of holding the test: Unknown
// with *returned false when it has not returned within waitMs (it may still
// be blocked then, and ends once its display answers or goes).
Visibility boundedOf(quint64 id, const QByteArray &display, int waitMs, bool *returned)
{
    struct Answer
    {
        std::atomic<bool> returned{false};
        Visibility visibility = Visibility::Unknown;
    };
    const auto answer = std::make_shared<Answer>();
    std::thread([answer, id, display] {
        answer->visibility = PlatformWindowVisibility::of(id, display);
        answer->returned = true;
    }).detach();
    *returned = QTest::qWaitFor([&answer] { return answer->returned.load(); }, waitMs);
    return *returned ? answer->visibility : Visibility::Unknown;
}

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
    // Nobody can tell: the ask gives up within its bound.
    QTest::newRow("mapped, its display accepts and never answers") << Scene::Mapped << AskOf::Silent
                                                                   << Visibility::Unknown;
    QTest::newRow("mapped, its display's server stopped") << Scene::Mapped << AskOf::Stopped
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

    // Continued and ended with the row (and the asks on them with it).
    std::unique_ptr<SilentDisplay> silent;
    ZelkTestXServer stopped;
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
    case AskOf::Silent:
        silent = std::make_unique<SilentDisplay>();
        display = silent->name();
        QVERIFY2(!display.isEmpty(), "no free port for a silent display");
        break;
    case AskOf::Stopped:
        display = stopped.start();
        QVERIFY2(!display.isEmpty(), "the third Xvfb did not start");
        QCOMPARE(::kill(stopped.pid(), SIGSTOP), 0);
        break;
    }
    // The ask's own bound is two seconds; this wait only keeps a failing
    // ask from holding the test.
    bool returned = false;
    const Visibility visibility = boundedOf(id, display, 10000, &returned);
    QVERIFY2(returned, "the ask did not return");
    QCOMPARE(visibility, expected);
}

ZELK_TEST_MAIN(TestWindowVisibility)
#include "tst_windowvisibility.moc"
