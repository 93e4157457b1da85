#pragma once

#include "Platform/windowmessage/PlatformWindowMessage.h"

#include <QString>

// One companion program, known by its executable name.
struct VekAppEntry
{
    bool canBeKilledDirectly = true; // false: ask its main window to close first
    int priority = 0;                // lower priorities close first
    QString procName;                // the key, compared case-sensitively
    QString mainFormProp;            // property of its main window; may be empty
    PlatformWindowHandle window = 0; // filled on working copies only
};
