/*
 * Hands out one mutex shared by all callers in the process.
 */
#include "Common/login/VekLoginRecordLock.h"

#include <QMutex>

extern "C" __attribute__((visibility("default"))) QMutex *vekLoginRecordLock()
{
    // Built on the first call, and the language makes that construction thread-safe.
    static QMutex lock;
    return &lock;
}
