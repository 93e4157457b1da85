#pragma once

#include "Common/log/VekUserDataLogUtils.h"

#include <QString>

// The parts of the text commands other programs send the main window (copy
// data) that carry data of their own, read without acting on them.
namespace VekTextCommands {

// "...USERDATALOG...:<json>": the usage record of the JSON after the first
// colon (empty when that is no object); false when there is no JSON.
bool parseUsageRecord(const QString &text, VekUserDataLogUtils::VekUserDataLog *record);

// "VekWebAction?Channel=<name>&Action=<action>&From=<source>", parts in any
// order and letter case; missing ones are empty.
struct WebAction
{
    QString channel;
    QString action;
    QString from;
};
WebAction parseWebAction(const QString &text);

} // namespace VekTextCommands
