// The main program: the start-up lives in zelk_app (ZelkStartup).
#include "App/Startup/ZelkStartup.h"
#include "Common/log/ZelkCrashHandler.h"

int main(int argc, char *argv[])
{
    ZelkCrashHandler::install();
    return ZelkStartup::run(argc, argv);
}
