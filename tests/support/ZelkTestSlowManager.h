#pragma once

#include <atomic>
#include <thread>

// A window manager at its slowest: from a connection and a thread of its
// own it takes the map requests of the windows that do not bypass it and
// carries each out only a while later, as a manager does once it has made
// the window's frame; it carries out every configure request at once.
class ZelkTestSlowManager
{
public:
    ZelkTestSlowManager() = default;
    ~ZelkTestSlowManager();
    ZelkTestSlowManager(const ZelkTestSlowManager &) = delete;
    ZelkTestSlowManager &operator=(const ZelkTestSlowManager &) = delete;

    // Takes over the root's map and configure requests (on $DISPLAY); false
    // when it could not (another client has them).
    bool start(int mapDelayMs);
    // Lets them go; requests taken and not yet carried out are carried out.
    void stop();

private:
    void run();

    void *m_connection = nullptr;
    int m_mapDelayMs = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};
