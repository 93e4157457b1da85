#include "Platform/PlatformOwnedWindows.h"

#include "Platform/PlatformStackKeeper.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QThread>
#include <QVector>
#include <QWindow>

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

    // The id is read only of a window that has one: asking for it would
    // create a native window.
    static quint32 idOf(const QWindow *window) { return window && window->handle() ? quint32(window->winId()) : 0; }
    static bool shown(const QWindow *window) { return window && window->handle() && window->isVisible(); }

    void publish()
    {
        for (int i = 0; i < m_pairs.size();) {
            if (!m_pairs.at(i).owned || !m_pairs.at(i).owner)
                m_pairs.removeAt(i);
            else
                ++i;
        }
        m_onTop.removeAll(nullptr);
        m_watched.removeAll(nullptr);
        QVector<PlatformStackKeeper::Kept> kept;
        for (const Pair &p : m_pairs)
            kept.append({idOf(p.owned), idOf(p.owner), shown(p.owned), shown(p.owner)});
        for (const QPointer<QWindow> &window : m_onTop)
            kept.append({idOf(window), 0, shown(window), false});
        PlatformStackKeeper *keeper = m_keeper;
        QMetaObject::invokeMethod(keeper, [keeper, kept] { keeper->setKept(kept); }, Qt::QueuedConnection);
    }

    QThread m_thread;
    PlatformStackKeeper *m_keeper = nullptr;
    QVector<Pair> m_pairs;
    QVector<QPointer<QWindow>> m_onTop;
    QVector<QPointer<QWindow>> m_watched;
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

} // namespace

namespace PlatformOwnedWindows {

void keepAbove(QWindow *owned, QWindow *owner)
{
    if (!owned || !owner || owned == owner)
        return;
    if (KeptWindows *k = keptWindows())
        k->add(owned, owner);
}

void keepOnTop(QWindow *window)
{
    if (!window)
        return;
    if (KeptWindows *k = keptWindows())
        k->addOnTop(window);
}

} // namespace PlatformOwnedWindows
