#pragma once

#include <functional>

// Runs work that waits on other processes on a thread of its own, while the
// GUI thread keeps painting and answering other processes' messages under a
// busy cursor; the user's clicks and keys wait until the work is done, so
// nothing he does meanwhile runs in between its steps. Returns when the
// work has returned. From a thread other than the GUI thread, the work
// simply runs in place.
void runWithBusyIndication(const std::function<void()> &work);

template<typename T>
T runWithBusyIndication(const std::function<T()> &work)
{
    T result{};
    runWithBusyIndication(std::function<void()>([&result, &work] { result = work(); }));
    return result;
}
