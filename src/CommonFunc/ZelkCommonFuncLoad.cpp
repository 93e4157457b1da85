// What the shared-functions library does as it is loaded, and the state of
// the process that it carries for every module (see DESIGN: what stands in
// for the operating system exists once per process).
#include "Base/ZelkCommonFuncGlobal.h"

#include "Base/ZelkConstants.h" // initialised before the installer below runs
#include "Common/log/ZelkCrashHandler.h"
#include "Platform/PlatformShell.h"
#include "Platform/core/PlatformFaultGuard.h"

#include <atomic>

// The one fault dispatch of the process: the guards of worker threads and
// the crash handler of every module go through it.
extern "C" ZELKCOMMONFUNC_EXPORT const PlatformFaultGuard::FaultDispatch *zelkProcessFaultDispatch()
{
    return PlatformFaultGuard::moduleFaultDispatch();
}

// The one stand-in for the desktop's handler a process may have (tests set
// it): every module's shell verbs ask it.
extern "C" ZELKCOMMONFUNC_EXPORT std::atomic<PlatformShell::Opener> *zelkProcessShellOpener()
{
    static std::atomic<PlatformShell::Opener> opener{nullptr};
    return &opener;
}

namespace {

// The crash handler is in place before the program's own code runs.
struct InstallAtLoad
{
    InstallAtLoad() { ZelkCrashHandler::installAtLoad(); }
};
const InstallAtLoad installAtLoad;

} // namespace
