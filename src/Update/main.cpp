// First: the pre-main calls below read constants of the headers it includes.
#include "Update/ZelkUpdateCrashHandler.h"

#include "Update/ZelkBremEngineHook.h"
#include "Update/ZelkUpdateApp.h"

// Both run before main: the crash handler covers the whole run, and the
// test-automation engine is in place before the first window.
static const bool s_crashHandlerInstalled = installUpdaterCrashHandler();
static const bool s_bremEngineLoaded = bremEngineHook();

int main(int argc, char *argv[])
{
    (void)s_crashHandlerInstalled;
    (void)s_bremEngineLoaded;
    return runUpdater(argc, argv);
}
