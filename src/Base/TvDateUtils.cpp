/*
 * Converts between packed DOS date-times and fractional day counts, and translates messages.
 */
#include "Base/TvDateUtils.h"

#include "Base/TvBaseUtils.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QTime>

double dosDateTimeToDateTime(quint32 dosDateTime)
{
    const int year = int((dosDateTime >> 25) & 0x7F) + 1980;
    const int month = int((dosDateTime >> 21) & 0x0F);
    const int day = int((dosDateTime >> 16) & 0x1F);
    const int hour = int((dosDateTime >> 11) & 0x1F);
    const int minute = int((dosDateTime >> 5) & 0x3F);
    // Stored in units of two seconds, so an odd second is lost: 31 is packed as 15 and comes back
    // as 30.
    const int second = int(dosDateTime & 0x1F) * 2;
    const QTime time(hour, minute, second);
    const double timePart = time.isValid() ? dayFractionFromQTime(time) : 0.0;
    const QDate date(year, month, day);
    // A value of 0 has month 0 and day 0, so only the time part is returned.
    if (!date.isValid())
        return timePart;
    return daysFromDateTime(QDateTime(date, time.isValid() ? time : QTime(0, 0)));
}

quint32 dateTimeToDosDateTime(double days)
{
    const QDateTime dt = dateTimeFromDays(days);
    const QDate d = dt.date();
    const QTime t = dt.time();
    // Seven bits of year reach from 1980 to 1980 + 127 = 2107.
    if (!d.isValid() || d.year() < 1980 || d.year() > 2107)
        return 0;
    // 2024-03-15 packs as 44 << 9 | 3 << 5 | 15 = 22639.
    const quint32 date = quint32(d.year() - 1980) << 9 | quint32(d.month()) << 5 | quint32(d.day());
    const quint32 time = quint32(t.hour()) << 11 | quint32(t.minute()) << 5 | quint32(t.second() / 2);
    return date << 16 | time;
}

QString translateTVN(const QString &text)
{
    return QCoreApplication::translate("TVN", text.toUtf8().constData());
}
