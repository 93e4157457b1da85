#pragma once

#include <QString>
#include <QtGlobal>

// DOS date-time (date in the high word, time in the low word) and the
// day count (days since 1899-12-30 local time, fraction = time of day).
double dosDateTimeToDateTime(quint32 dosDateTime);
quint32 dateTimeToDosDateTime(double days);

qint64 truncDouble(double x);
double fracDouble(double x);
qint64 roundHalfEven(double x);

// The archive library's messages, translated under the context "TVN".
QString translateTVN(const QString &text);
