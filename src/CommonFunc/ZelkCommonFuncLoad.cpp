// What the shared-functions library does as it is loaded, and the state of
// the process that it carries for every module (see DESIGN: what stands in
// for the operating system exists once per process).
#include "Base/ZelkCommonFuncGlobal.h"

#include "Base/ZelkConstants.h" // initialised before the installer below runs
#include "Common/log/ZelkCrashHandler.h"
#include "Platform/core/PlatformFaultGuard.h"

// The one fault dispatch of the process: the guards of worker threads and
// the crash handler of every module go through it.
extern "C" ZELKCOMMONFUNC_EXPORT const PlatformFaultGuard::FaultDispatch *zelkProcessFaultDispatch()
{
    return PlatformFaultGuard::moduleFaultDispatch();
}

namespace {

// The crash handler is in place before the program's own code runs.
struct InstallAtLoad
{
    InstallAtLoad() { ZelkCrashHandler::installAtLoad(); }
};
const InstallAtLoad installAtLoad;

} // namespace
