#pragma once

#include "Base/ZelkConstants.h"

#include <QString>

// Crash dumps of the updater: a fault no guard catches writes one dump of
// our small format (no memory contents) named
// "CN_<host>_VekUpdate_<Version or 0>_<YYYY-MM-DD HH-MM-SS>.dmp" into the
// per-user dump folder, mode 0600, and ends the process. No reporter, no
// message. Without a host name no dump is written. Installed before main.
//
// It reads the registry key ZelkRegKeys::Root; a file that calls it from a
// static initialiser includes this header first, so that the key (an
// inline variable of that header) is initialised before the call.
bool installUpdaterCrashHandler();

// The folder and file-name start prepared at installation (tests).
QString updaterDumpFolder();
