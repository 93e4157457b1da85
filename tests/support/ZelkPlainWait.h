#pragma once

#include <chrono>
#include <thread>

// For helper programs without an event loop: waits up to ten seconds for
// the condition.
template<typename F>
bool zelkWaitFor(F condition)
{
    for (int i = 0; i < 1000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
