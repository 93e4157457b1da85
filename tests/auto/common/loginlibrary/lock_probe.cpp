// A library loaded at run time, as the plug-ins are: it compiles in its own
// copy of the common code and reports which login-record lock it uses.
#include "Common/login/VekLoginRecordLock.h"

extern "C" __attribute__((visibility("default"))) void *probeLoginRecordLock()
{
    return vekLoginRecordLock();
}
