#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tvd {

// A thread of the library whose stop is bounded: stopWithin() waits for it
// only so long. A thread still running then goes on by itself; it must hold
// shared ownership of everything it touches. Its std::thread is kept in a
// process-wide list and joined once it has ended, and at library unload,
// so that the library's code is never unmapped under a running thread (at
// process exit it is left alone).
class BoundedThread
{
public:
    BoundedThread() = default;
    // A thread never stopped is handed on as if its bound had run out.
    ~BoundedThread();
    BoundedThread(const BoundedThread &) = delete;
    BoundedThread &operator=(const BoundedThread &) = delete;

    // False with the error number when no thread could be started.
    bool start(std::function<void()> body, int *error = nullptr);
    bool started() const { return m_thread.joinable(); }
    bool ended() const;
    // True when the thread has ended within ms (it is joined then); false
    // when it still runs: it is handed on and ends by itself. Called on the
    // thread itself, it only lets go.
    bool stopWithin(int ms);

    // Makes the list of handed-on threads; called before anything that
    // starts bounded threads is made, so that the list outlives it.
    static void prepare();
    struct State;

private:
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace tvd
