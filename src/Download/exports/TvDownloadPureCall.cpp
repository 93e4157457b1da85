// The C++ runtime calls __cxa_pure_virtual for a pure virtual call. This
// definition is hidden and linked into the shared libraries only: the link
// binds the library's own vtables to it, no other module of the process
// can see it, and the host's pure virtual calls stay with the host's
// runtime (or the host's own definition). Exported, the first library a
// program is linked against would decide for the whole program.
#include "Download/DownloadCrashHandler.h"

extern "C" __attribute__((visibility("hidden"), noreturn)) void __cxa_pure_virtual()
{
    tvd::purecallHandler();
}
