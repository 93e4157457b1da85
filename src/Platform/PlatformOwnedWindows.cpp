#include "Platform/PlatformOwnedWindows.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QVector>
#include <QWindow>

#include <xcb/xcb.h>

namespace {

struct Pair
{
    QPointer<QWindow> owned;
    QPointer<QWindow> owner;
};

class OwnedWindowsFilter : public QAbstractNativeEventFilter
{
public:
    void add(QWindow *owned, QWindow *owner)
    {
        for (const Pair &p : m_pairs) {
            if (p.owned == owned && p.owner == owner)
                return;
        }
        m_pairs.append(Pair{owned, owner});
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *) override
    {
        if (eventType != "xcb_generic_event_t" || !message)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY)
            return false;
        // A raise restacks the owner; a map leaves it where it was. Only its
        // own structure events count, not those about a child of it.
        const auto *configure = static_cast<const xcb_configure_notify_event_t *>(message);
        if (configure->event == configure->window)
            raiseOwnedBy(configure->window);
        // Qt handles the event as ever.
        return false;
    }

private:
    void raiseOwnedBy(xcb_window_t window)
    {
        for (int i = 0; i < m_pairs.size();) {
            const Pair p = m_pairs.at(i);
            if (!p.owned || !p.owner) {
                m_pairs.removeAt(i);
                continue;
            }
            ++i;
            // The ids are read only of windows that have one: asking for
            // it would create a native window.
            if (p.owner->handle() && p.owned->handle() && p.owner->winId() == window && p.owned->isVisible())
                p.owned->raise();
        }
    }

    QVector<Pair> m_pairs;
};

// One filter for the process, installed on each application object in turn
// (a test may make several). Never deleted: a filter destroyed after the
// application would reach for an event dispatcher that has gone.
OwnedWindowsFilter *filter()
{
    static OwnedWindowsFilter *instance = new OwnedWindowsFilter;
    static QPointer<QCoreApplication> installedOn;
    if (installedOn != QCoreApplication::instance()) {
        installedOn = QCoreApplication::instance();
        installedOn->installNativeEventFilter(instance);
    }
    return instance;
}

} // namespace

namespace PlatformOwnedWindows {

void keepAbove(QWindow *owned, QWindow *owner)
{
    if (!owned || !owner || owned == owner || !QCoreApplication::instance())
        return;
    filter()->add(owned, owner);
}

} // namespace PlatformOwnedWindows
