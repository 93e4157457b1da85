#pragma once

#include <functional>
#include <mutex>

class PlatformNamedMutex;

// The names this module's PlatformNamedMutex objects hold, and the one
// thread that takes them again in the runtime folder there is now when the
// folder was removed, at once: it sleeps on inotify,
// on the folder while it is there and on its nearest ancestor while it is
// not, with a look every few seconds besides. Plain C++, so the download
// library's marks are covered as much as the programs' names. The thread
// starts with the first hold or listener and ends when the module is
// unloaded or the process exits.
class PlatformHeldNames
{
public:
    // f runs in the watcher's thread each time it found the folder gone,
    // made again or replaced (a program's event loop then sets up its
    // sockets again). Keeps the watcher running while registered.
    static int addListener(std::function<void()> f);
    static void removeListener(int token);
    // Has the watcher look now (a program's watch found the folder another
    // than before).
    static void lookNow();

    // Takes every held name that is out of place again in the folder there
    // is now (what the watcher does at each look). True when every hold is
    // in place or gave way; *changed tells whether one was taken again or
    // gave way.
    static bool renewAll(bool *changed);

private:
    friend class PlatformNamedMutex;
    // Guards every object's hold against the watcher's renewals; taken
    // before a name's gate, never while holding one.
    static std::mutex &lock();
    // Under lock().
    static void add(PlatformNamedMutex *mutex);
    static void remove(PlatformNamedMutex *mutex);
};
