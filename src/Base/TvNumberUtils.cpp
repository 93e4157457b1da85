/*
 * Truncates and rounds doubles through qint64, so inputs must fit its range.
 */
#include "Base/TvNumberUtils.h"

#include <cmath>

qint64 truncDouble(double x)
{
    return qint64(std::trunc(x));
}

double fracDouble(double x)
{
    return x - double(truncDouble(x));
}

qint64 roundHalfEven(double x)
{
    const double a = std::fabs(x);
    const qint64 t = truncDouble(a);
    const double d = a - double(t);
    qint64 r = t;
    // 2.5 stays 2, 3.5 becomes 4, and -2.5 gives -2.
    if (d > 0.5 || (d == 0.5 && (t & 1)))
        r = t + 1;
    return x < 0 ? -r : r;
}
