#pragma once

#include "Platform/PlatformOsVersion.h"

#include <QString>
#include <QStringList>

// Process set-up helpers of the Windows programs and the OS version.

// The values read by readOsVersion(); all zero until it succeeds.
struct VekOsVersion : PlatformOsVersion::Info
{
    bool isRead = false;
};

// Nothing to enable here: a process may already inspect the processes of its
// own user. Reports success.
bool enableDebugPrivilege();
// Local messages are accepted from processes of the same user only (checked
// by the message layer); there is no filter to open, so this does nothing.
void allowMessagesThroughUipi(unsigned first, unsigned last);

// Fills the process-wide values from the kernel.
void readOsVersion();
VekOsVersion osVersion();

// True when an argument after the program name, trimmed and with one
// leading "-" or "/" removed, equals name ignoring case.
bool hasCommandLineSwitch(const QString &name);
// The same over a given argument list (its first item is the program).
bool hasCommandLineSwitch(const QString &name, const QStringList &arguments);
