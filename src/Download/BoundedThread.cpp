#include "Download/BoundedThread.h"

#include "Download/DownloadCrashHandler.h"
#include "Download/TvdTrace.h"
#include "Platform/core/PlatformCrashDump.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <semaphore.h>
#include <system_error>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define TVD_LSAN_IGNORE(p) __lsan_ignore_object(p)
#else
#define TVD_LSAN_IGNORE(p) ((void)(p))
#endif

extern "C" int __cxa_atexit(void (*func)(void *), void *arg, void *dso);

namespace tvd {

struct BoundedThread::State
{
    std::mutex lock;
    std::condition_variable wake;
    bool done = false;
};

namespace {

// Threads whose stop ran out of time. Joined once they have ended; at
// library unload the rest are waited for, since unmapping the code under
// them would crash the host; at process exit nothing is unmapped and they
// are left alone.
class HandedOn
{
public:
    struct Entry
    {
        std::shared_ptr<BoundedThread::State> state;
        std::thread thread;
    };

    HandedOn()
    {
        // Posted by the C library at process exit, never at unload (the
        // handler belongs to no module): which of the two ends this one.
        // The semaphore outlives the library on purpose.
        m_exiting = new sem_t;
        TVD_LSAN_IGNORE(m_exiting);
        ::sem_init(m_exiting, 0, 0);
    }

    ~HandedOn()
    {
        int exiting = 0;
        ::sem_getvalue(m_exiting, &exiting);
        std::vector<Entry> rest;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            rest.swap(m_entries);
        }
        if (!rest.empty() && !exiting)
            TVD_TRACE(0, "unload waits for %d thread(s) still running\r\n", int(rest.size()));
        for (Entry &e : rest) {
            // Unloaded from one of these threads (a callback): that one
            // returns by itself.
            if (exiting || e.thread.get_id() == std::this_thread::get_id())
                e.thread.detach();
            else
                e.thread.join();
        }
    }

    void registerExitFlag()
    {
        __cxa_atexit(reinterpret_cast<void (*)(void *)>(&::sem_post), m_exiting, nullptr);
    }

    void add(Entry entry)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        reapLocked();
        m_entries.push_back(std::move(entry));
    }

    void reap()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        reapLocked();
    }

private:
    void reapLocked()
    {
        for (size_t i = 0; i < m_entries.size();) {
            bool done;
            {
                std::lock_guard<std::mutex> guard(m_entries[i].state->lock);
                done = m_entries[i].state->done;
            }
            if (done && m_entries[i].thread.get_id() != std::this_thread::get_id()) {
                m_entries[i].thread.join();
                m_entries[i] = std::move(m_entries.back());
                m_entries.pop_back();
            } else {
                ++i;
            }
        }
    }

    std::mutex m_lock;
    std::vector<Entry> m_entries;
    sem_t *m_exiting = nullptr;
};

HandedOn &handedOn()
{
    static HandedOn list;
    // Registered after the list's own destructor, so that it runs first.
    static const bool registered = (list.registerExitFlag(), true);
    (void)registered;
    return list;
}

} // namespace

BoundedThread::~BoundedThread()
{
    if (m_thread.joinable())
        stopWithin(0);
}

bool BoundedThread::start(std::function<void()> body, int *error)
{
    handedOn().reap();
    auto state = std::make_shared<State>();
    try {
        m_thread = std::thread([state, body = std::move(body)]() mutable {
            {
                unblockCrashSignals();
                PlatformCrashDump::AltSignalStack stack;
                body();
                // What the body holds goes before the owner hears of the
                // end.
                body = nullptr;
            }
            std::lock_guard<std::mutex> guard(state->lock);
            state->done = true;
            state->wake.notify_all();
        });
    } catch (const std::system_error &e) {
        if (error)
            *error = e.code().value();
        return false;
    }
    m_state = std::move(state);
    if (error)
        *error = 0;
    return true;
}

bool BoundedThread::ended() const
{
    if (!m_state)
        return true;
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->done;
}

bool BoundedThread::stopWithin(int ms)
{
    if (!m_thread.joinable())
        return true;
    bool done = false;
    const bool self = m_thread.get_id() == std::this_thread::get_id();
    if (!self) {
        std::unique_lock<std::mutex> guard(m_state->lock);
        done = m_state->wake.wait_for(guard, std::chrono::milliseconds(ms), [this] { return m_state->done; });
    }
    if (done) {
        m_thread.join();
        m_state.reset();
        return true;
    }
    handedOn().add({m_state, std::move(m_thread)});
    m_state.reset();
    return self;
}

void BoundedThread::prepare()
{
    handedOn();
}

} // namespace tvd
