#pragma once

#include <QRect>

#include <atomic>
#include <thread>

// Another X client that wants its window on top: from a connection and a
// thread of its own it raises its window again whenever another window
// comes above it, and counts the restacks of a watched window (another
// client's) it sees meanwhile.
class ZelkTestRaisingClient
{
public:
    ZelkTestRaisingClient() = default;
    ~ZelkTestRaisingClient();
    ZelkTestRaisingClient(const ZelkTestRaisingClient &) = delete;
    ZelkTestRaisingClient &operator=(const ZelkTestRaisingClient &) = delete;

    // Maps its window at geometry (on $DISPLAY) and starts raising it;
    // false when it could not.
    bool start(quint32 watched, const QRect &geometry);
    // Stops raising; its window goes with its connection.
    void stop();

    quint32 window() const { return m_window; }
    // Restacks of the watched window seen so far.
    int watchedRestacks() const { return m_watchedRestacks; }
    // Its own raises so far.
    int raises() const { return m_raises; }

private:
    void run();

    void *m_connection = nullptr;
    quint32 m_window = 0;
    quint32 m_watched = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_watchedRestacks{0};
    std::atomic<int> m_raises{0};
};
