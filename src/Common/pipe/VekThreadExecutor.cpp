/*
 * Runs execute under a fault guard and logs a run that did not complete.
 */
#include "Common/pipe/VekThreadExecutor.h"

#include "Platform/core/PlatformFaultGuard.h"

#include <cxxabi.h>

VekThreadExecutor::VekThreadExecutor(QObject *parent)
    : QObject(parent)
{
}

VekThreadExecutor::~VekThreadExecutor() = default;

void VekThreadExecutor::slotThreadExecute()
{
    int signal = 0;
    bool completed = false;
    try {
        completed = PlatformFaultGuard::runFaultGuarded([this] { execute(); }, &signal);
    } catch (abi::__forced_unwind &) {
        // Thread cancellation unwinds the stack with this exception; swallowing it would abort the
        // process, so it must be passed on.
        throw;
    } catch (...) {
        completed = false;
    }
    if (!completed)
        qWarning("VekThreadExecutor: fault in execute of %s (signal %d)", metaObject()->className(), signal);
}
