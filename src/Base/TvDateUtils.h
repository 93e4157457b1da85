#pragma once

#include "Base/TvNumberUtils.h"

#include <QString>
#include <QtGlobal>

// DOS date-time (date in the high word, time in the low word) and the
// day count (days since 1899-12-30 local time, fraction = time of day).
double dosDateTimeToDateTime(quint32 dosDateTime);
quint32 dateTimeToDosDateTime(double days);

// The archive library's messages, translated under the context "TVN".
QString translateTVN(const QString &text);
