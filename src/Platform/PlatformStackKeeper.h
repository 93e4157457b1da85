#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QVector>

#include <atomic>
#include <cstdint>

class QSocketNotifier;
class QTimer;
struct xcb_connection_t;

// The X side of PlatformOwnedWindows: puts kept windows back in their place
// in the stacking order, from a connection and a thread of its own, so a
// slow or busy X server never holds up the GUI thread. It is told the kept
// windows by id and whether the program shows them; it reads the rest from
// the server.
//
// It rests where it cannot win: a window it had to put back more than a few
// times within a second (another client keeps raising its own window over
// it, say) is left where it is until something else changes: a window is
// mapped, unmapped, made or reparented, one that was still for a while is
// restacked, a kept window's state changes, or the program shows or hides a
// kept window.
class PlatformStackKeeper : public QObject
{
public:
    // A window kept above its owner (the owner's top-level: its frame under
    // a window manager), or, with owner 0, above every window. The ids are 0
    // for a window that has none yet. A held window stays on the screen, where
    // it is, while its owner is gone.
    struct Kept
    {
        quint32 window = 0;
        quint32 owner = 0;
        bool shown = false;
        bool ownerShown = false;
        bool held = false;
    };

    PlatformStackKeeper();
    ~PlatformStackKeeper() override;
    Q_DISABLE_COPY(PlatformStackKeeper)

    // In the keeper's thread: connects to the display.
    void start();
    // In the keeper's thread: the kept windows from now on, in the order
    // they are to be put back (owners before what they own).
    void setKept(const QVector<Kept> &kept);
    // From any thread: ends any wait on the server for good (at exit, when
    // the server does not answer).
    void interrupt();

    // An owner the program has just shown has this long to appear on the
    // screen (a window manager maps it when it has made its frame) before
    // what it owns leaves the screen for want of it.
    static constexpr qint64 OwnerMapWaitMs = 2000;

    // At most this many restacks of one window within RoundMs; one more
    // needed means another client is contesting the place.
    static constexpr int MaxRestacksPerRound = 4;
    static constexpr qint64 RoundMs = 1000;

private:
    struct Budget
    {
        QVector<qint64> times;
        bool resting = false;
    };
    struct Attributes
    {
        bool viewable = false;
        bool overrideRedirect = false;
    };
    struct Placement
    {
        uint32_t sibling = 0;
        int16_t x = 0;
        int16_t y = 0;
        uint16_t width = 0;
        uint16_t height = 0;
    };
    using Stack = QVector<uint32_t>;

    void readEvents();
    bool note(const void *event);
    void noteChange(uint32_t window, bool restackOnly);
    void endRests();
    void schedule();
    void pass();
    void putBack();

    uint32_t topLevel(uint32_t window, const Stack &stack) const;
    bool ownerVisible(uint32_t window) const;
    bool ownerComing(uint32_t owner);
    bool holdsManaged(uint32_t window, int depth = 0) const;
    bool coveredAt(const Stack &stack, int at) const;
    bool directlyAbove(const Stack &stack, uint32_t window, uint32_t sibling) const;
    bool mayRestack(uint32_t window);
    void restackAbove(Stack &stack, uint32_t window, uint32_t sibling);
    void raiseToTop(Stack &stack, uint32_t window);
    void setMapped(uint32_t window, bool mapped);
    void select(uint32_t window);

    xcb_connection_t *m_connection = nullptr;
    std::atomic<int> m_fd{-1};
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_pass = nullptr;
    QElapsedTimer m_clock;
    qint64 m_lastPass = -1;
    uint32_t m_root = 0;
    uint32_t m_wmState = 0;
    uint32_t m_netWmState = 0;
    uint32_t m_netWmStateHidden = 0;

    QVector<Kept> m_kept;
    // The kept windows' own ids: their restacks and maps are the keeper's.
    QSet<uint32_t> m_ours;
    QSet<uint32_t> m_selected;
    // Shown by the program, unmapped here while the owner is hidden.
    QSet<uint32_t> m_hiddenHere;
    // Mapped again here; unmapped should the program have hidden it since.
    QSet<uint32_t> m_mappedHere;
    QHash<uint32_t, Budget> m_budgets;
    // Owners the program has shown and the server does not yet show, with
    // the time the program showed them.
    QHash<uint32_t, qint64> m_ownersComing;
    // The root's children as they were last configured, and when each was
    // last restacked.
    QHash<uint32_t, Placement> m_placements;
    QHash<uint32_t, qint64> m_lastRestacked;
    QHash<uint32_t, Attributes> m_attributes;
};
