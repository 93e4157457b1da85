#include "Platform/core/PlatformHeldNames.h"

#include "Platform/core/PlatformCrashDump.h"
#include "Platform/core/PlatformDescriptor.h"
#include "Platform/core/PlatformNamedMutex.h"
#include "Platform/core/PlatformRuntimeDir.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Never destroyed: holds in static objects are released after every
// destructor of this file may have run. It lies in static storage, not on
// the heap, so a module that is unloaded leaves nothing behind.
struct Registry
{
    std::mutex lock;
    std::set<PlatformNamedMutex *> holds;
    std::mutex listenersLock;
    std::map<int, std::function<void()>> listeners;
    int nextToken = 0;
};

Registry &registry()
{
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry *r = new (storage) Registry;
    return *r;
}

// The folder's identity as the last look found it: gone, or device and
// inode.
struct Identity
{
    bool there = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator!=(const Identity &o) const { return there != o.there || device != o.device || inode != o.inode; }
};

Identity identityOf(const std::string &dir)
{
    Identity id;
    struct stat st {};
    if (!dir.empty() && ::lstat(dir.c_str(), &st) == 0) {
        id.there = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
    }
    return id;
}

// The nearest folder above path that is there ("/" at the latest).
std::string nearestAncestor(std::string path)
{
    struct stat st {};
    for (;;) {
        const auto slash = path.find_last_of('/');
        if (slash == std::string::npos || slash == 0)
            return "/";
        path.resize(slash);
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return path;
    }
}

// Whether an event asks for a look: the folder itself went (a folder in
// which files are held open reports its removal only once they are closed,
// so the removal of a lock file counts too), or, while it is gone,
// something came in its nearest ancestor. Other files come and go all the
// time.
bool worthALook(const char *buffer, ssize_t length)
{
    for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= length;) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
        if (event->mask
            & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED | IN_CREATE | IN_MOVED_TO | IN_Q_OVERFLOW))
            return true;
        const size_t length = event->len ? std::strlen(event->name) : 0;
        if (length > 5 && std::strcmp(event->name + length - 5, ".lock") == 0)
            return true;
        at += ssize_t(sizeof(inotify_event)) + event->len;
    }
    return false;
}

class Watcher
{
public:
    ~Watcher() { stop(); }

    // Starts the thread, or has it look again (a new hold, maybe in a folder
    // it does not watch yet).
    void ensureRunning()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stopped)
            return;
        if (m_thread.joinable()) {
            const char byte = 0;
            (void)!::write(m_wake[1], &byte, 1);
            return;
        }
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_wake[0] = PlatformDescriptor::aboveStandardStreams(m_wake[0]);
        m_wake[1] = PlatformDescriptor::aboveStandardStreams(m_wake[1]);
        // A process out of threads keeps its holds; the next hold tries again.
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error &) {
            ::close(m_wake[0]);
            ::close(m_wake[1]);
            m_wake[0] = m_wake[1] = -1;
        }
    }

private:
    void stop()
    {
        std::thread thread;
        {
            // Not held while joining: the thread may wait for a hold's
            // lock that a thread about to start it holds.
            std::lock_guard<std::mutex> guard(m_lock);
            m_stopped = true;
            thread = std::move(m_thread);
        }
        if (!thread.joinable())
            return;
        m_stopping = true;
        const char byte = 0;
        (void)!::write(m_wake[1], &byte, 1);
        thread.join();
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }

    static void tellListeners()
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> guard(r.listenersLock);
        for (const auto &listener : r.listeners)
            listener.second();
    }

    void run()
    {
        // Started by whichever thread took the first hold: in a host that
        // loaded a library of ours, maybe one with the faults blocked.
        PlatformCrashDump::unblockFaultSignals();
        Identity last = identityOf(PlatformRuntimeDir::configuredDir());
        while (!m_stopping.load()) {
            // Armed before the look, so that nothing between the two is missed.
            const int watch = PlatformDescriptor::aboveStandardStreams(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
            const std::string folder = PlatformRuntimeDir::configuredDir();
            if (watch >= 0 && !folder.empty()
                && ::inotify_add_watch(watch, folder.c_str(),
                                       IN_DELETE_SELF | IN_MOVE_SELF | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR
                                           | IN_DONT_FOLLOW)
                       < 0)
                ::inotify_add_watch(watch, nearestAncestor(folder).c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
            bool renewed = false;
            const bool settled = PlatformHeldNames::renewAll(&renewed);
            const Identity now = identityOf(folder);
            if (renewed || now != last)
                tellListeners();
            last = now;
            // Without inotify (the user's instances used up) looks come often.
            wait(watch, settled && watch >= 0 ? 5000 : 250);
            if (watch >= 0)
                ::close(watch);
        }
    }

    // Until an event worth a look, the time-out or the stop.
    void wait(int watch, int timeoutMs)
    {
        pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {watch, POLLIN, 0}};
        const nfds_t count = watch >= 0 ? 2 : 1;
        for (;;) {
            const int n = ::poll(fds, count, timeoutMs);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            if (fds[0].revents & POLLIN) {
                char bytes[64];
                while (::read(m_wake[0], bytes, sizeof bytes) > 0) {
                }
                return;
            }
            if (drain(watch)) {
                // A removal may still be under way: the look comes once the
                // folder has been quiet for a moment (within a second).
                for (int round = 0; round < 10; ++round) {
                    pollfd quiet[2] = {{m_wake[0], POLLIN, 0}, {watch, POLLIN, 0}};
                    if (::poll(quiet, 2, 100) <= 0 || (quiet[0].revents & POLLIN))
                        break;
                    drain(watch);
                }
                return;
            }
        }
    }

    static bool drain(int watch)
    {
        alignas(inotify_event) char buffer[4096];
        bool look = false;
        ssize_t got;
        while ((got = ::read(watch, buffer, sizeof buffer)) > 0)
            look = worthALook(buffer, got) || look;
        return look;
    }

    std::mutex m_lock;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    bool m_stopped = false;
    int m_wake[2] = {-1, -1};
};

Watcher &watcher()
{
    static Watcher w;
    return w;
}

} // namespace

std::mutex &PlatformHeldNames::lock()
{
    return registry().lock;
}

void PlatformHeldNames::add(PlatformNamedMutex *mutex)
{
    registry().holds.insert(mutex);
    watcher().ensureRunning();
}

void PlatformHeldNames::remove(PlatformNamedMutex *mutex)
{
    registry().holds.erase(mutex);
}

int PlatformHeldNames::addListener(std::function<void()> f)
{
    Registry &r = registry();
    int token;
    {
        std::lock_guard<std::mutex> guard(r.listenersLock);
        token = ++r.nextToken;
        r.listeners.emplace(token, std::move(f));
    }
    watcher().ensureRunning();
    return token;
}

void PlatformHeldNames::removeListener(int token)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.listenersLock);
    r.listeners.erase(token);
}

bool PlatformHeldNames::renewAll(bool *changed)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    bool settled = true;
    for (PlatformNamedMutex *mutex : r.holds) {
        if (mutex->m_gaveWay)
            continue; // said once
        switch (mutex->renewLocked()) {
        case PlatformNamedMutex::Renewal::Renewed:
        case PlatformNamedMutex::Renewal::TakenByOther:
            *changed = true;
            break;
        case PlatformNamedMutex::Renewal::Failed:
            settled = false;
            break;
        case PlatformNamedMutex::Renewal::InPlace:
            break;
        }
    }
    return settled;
}

void PlatformHeldNames::lookNow()
{
    watcher().ensureRunning();
}
