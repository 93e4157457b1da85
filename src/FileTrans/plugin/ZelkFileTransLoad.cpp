// What the file-transfer plug-in does as it is loaded.
#include "Base/ZelkConstants.h" // initialised before the installer below runs
#include "Common/log/ZelkCrashHandler.h"

namespace {

// Like every deliverable, the plug-in installs the crash handler at load;
// in a program that kept one already this changes nothing.
struct InstallAtLoad
{
    InstallAtLoad() { ZelkCrashHandler::installAtLoad(); }
};
const InstallAtLoad installAtLoad;

} // namespace
