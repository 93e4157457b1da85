#pragma once

#include <QtGlobal>

// Rounding of day counts, shared by the date helpers and the base helpers
// (which convert day counts to date-times) without either including the other.
qint64 truncDouble(double x);
double fracDouble(double x);
// Halves go to the even neighbour, as the day-count conversions round.
qint64 roundHalfEven(double x);
