#include "Platform/PlatformWindowVisibility.h"

#include "Platform/PlatformXcbAtom.h"

#include <QDebug>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

struct Disconnect
{
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};

// ICCCM's WM_STATE values of a window a window manager holds.
constexpr uint32_t NormalState = 1;
constexpr uint32_t IconicState = 3;

// A window manager holds the window: it sets WM_STATE Normal or Iconic on
// the windows it manages (and Withdrawn, or nothing, on those their program
// withdrew) and _NET_WM_DESKTOP on those it places on a workspace. It may
// unmap such a window without the user's asking: minimised, or on a
// workspace other than the current one.
bool heldByWindowManager(xcb_connection_t *c, xcb_window_t window)
{
    uint32_t state = 0;
    if (PlatformXcbAtom::firstValue(c, window, "WM_STATE", &state) && (state == NormalState || state == IconicState))
        return true;
    return PlatformXcbAtom::firstValue(c, window, "_NET_WM_DESKTOP");
}

using PlatformWindowVisibility::Visibility;

// What asking a display may take in all: the connection, its set-up and the
// replies. A display whose server accepts and never answers (stopped, or an
// X forward whose far end sleeps) would otherwise hold the asker for good:
// xcb has no bound of its own on any of these.
constexpr std::chrono::milliseconds AskBound(2000);

Visibility ask(quint64 windowId, const QByteArray &name)
{
    std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(name.constData(), nullptr));
    xcb_connection_t *c = connection.get();
    if (xcb_connection_has_error(c))
        return Visibility::Unknown;
    const auto window = xcb_window_t(windowId);
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    if (!attributes)
        return Visibility::Gone;
    const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return viewable || heldByWindowManager(c, window) ? Visibility::Shown : Visibility::NotShown;
}

// The answer of one ask, shared by the asker and the thread that asks.
struct Asked
{
    std::mutex lock;
    std::condition_variable done;
    bool answered = false;
    Visibility visibility = Visibility::Unknown;
};

} // namespace

namespace PlatformWindowVisibility {

bool nativeIdsNameDisplayWindows()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

QByteArray displayName()
{
    return nativeIdsNameDisplayWindows() ? qgetenv("DISPLAY") : QByteArray();
}

Visibility of(quint64 windowId, const QByteArray &display)
{
    // X11 ids are 29 bits; anything wider names no window.
    if (windowId == 0 || windowId > 0x1fffffff)
        return Visibility::Unknown;
    const QByteArray name = display.isEmpty() ? qgetenv("DISPLAY") : display;
    if (name.isEmpty())
        return Visibility::Unknown;
    // Asked on a thread of its own, so that the wait is bounded: where the
    // display does not answer in time, the thread ends by itself once it
    // does (or its connection breaks), holding what it touches.
    const auto asked = std::make_shared<Asked>();
    try {
        std::thread([asked, windowId, name] {
            pthread_setname_np(pthread_self(), "ZelkDisplayAsk");
            const Visibility visibility = ask(windowId, name);
            const std::lock_guard<std::mutex> guard(asked->lock);
            asked->visibility = visibility;
            asked->answered = true;
            asked->done.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        qWarning().noquote() << "cannot ask the display" << name << "about a window: no thread to ask on";
        return Visibility::Unknown;
    }
    std::unique_lock<std::mutex> guard(asked->lock);
    if (!asked->done.wait_for(guard, AskBound, [&asked] { return asked->answered; })) {
        qWarning().noquote() << "the display" << name << "did not answer within" << AskBound.count()
                             << "ms: the window's state there counts as unknown (the ask ends by itself when it"
                                " answers)";
        return Visibility::Unknown;
    }
    return asked->visibility;
}

} // namespace PlatformWindowVisibility
