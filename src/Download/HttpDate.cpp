/*
 * Turns the text of an HTTP date into a SYSTEMTIME by fixed character positions. The fourth
 * character tells the three forms apart, field reads each number at its place in that form, and
 * monthFromName turns the month's three letters into a number. The output is zeroed first and
 * filled only after the numbers have been read, so a failed parse leaves no partial date.
 */
#include "Download/HttpDate.h"

#include <cwctype>

namespace tvd {

namespace {

// A fixed-position field: leading blanks skipped, then digits only.
bool field(const std::wstring &v, size_t from, size_t to, int *out)
{
    // Both ends are inclusive, so to itself must lie within the text.
    if (to >= v.size() || from > to)
        return false;
    size_t i = from;
    while (i <= to && (v[i] == L' ' || v[i] == L'\t'))
        ++i;
    // A field of blanks only is no number, while the " 6" of an asctime day gives 6.
    if (i > to)
        return false;
    int value = 0;
    for (; i <= to; ++i) {
        if (v[i] < L'0' || v[i] > L'9')
            return false;
        value = value * 10 + int(v[i] - L'0');
    }
    *out = value;
    return true;
}

} // namespace

int HttpDate::monthFromName(const std::wstring &name)
{
    static const wchar_t *const names[] = {L"jan", L"feb", L"mar", L"apr", L"may", L"jun",
                                           L"jul", L"aug", L"sep", L"oct", L"nov", L"dec"};
    if (name.size() != 3)
        return 13;
    std::wstring l;
    for (wchar_t c : name)
        l += wchar_t(std::towlower(wint_t(c)));
    for (int m = 0; m < 12; ++m) {
        if (l == names[m])
            return m + 1;
    }
    return 13;
}

bool HttpDate::parse(const std::wstring &value, SYSTEMTIME *out)
{
    *out = SYSTEMTIME();
    if (value.size() < 3)
        return false;
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    size_t monthAt;
    bool ok;
    if (value[3] == L' ') { // asctime: "Sun Nov  6 08:49:37 1994"
        monthAt = 4;
        ok = field(value, 8, 9, &day) && field(value, 20, 23, &year) && field(value, 11, 12, &hour)
            && field(value, 14, 15, &minute) && field(value, 17, 18, &second);
    } else if (value[3] == L',') { // RFC 1123: "Sun, 06 Nov 1994 08:49:37 GMT"
        monthAt = 8;
        ok = field(value, 5, 6, &day) && field(value, 12, 15, &year) && field(value, 17, 18, &hour)
            && field(value, 20, 21, &minute) && field(value, 23, 24, &second);
    } else { // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
        // The weekday is spelled out and varies in length, so positions count from the comma: in
        // "Sunday, 06-Nov-94" c is 6, the day is at 8, the month at 11 and the year at 15.
        const size_t c = value.find(L", ");
        if (c == std::wstring::npos)
            return false;
        monthAt = c + 5;
        ok = field(value, c + 2, c + 3, &day) && field(value, c + 9, c + 10, &year)
            && field(value, c + 12, c + 13, &hour) && field(value, c + 15, c + 16, &minute)
            && field(value, c + 18, c + 19, &second);
        // Two-digit years below 51 belong to this century: 50 becomes 2050, 51 becomes 1951 and 00
        // becomes 2000, so the test for year 0 below rejects only a four-digit 0000.
        if (ok)
            year += year < 51 ? 2000 : 1900;
    }
    if (!ok || monthAt + 3 > value.size() || year == 0)
        return false;
    const int month = monthFromName(value.substr(monthAt, 3));
    out->wYear = uint16_t(year);
    out->wMonth = uint16_t(month);
    out->wDay = uint16_t(day);
    out->wHour = uint16_t(hour);
    out->wMinute = uint16_t(minute);
    out->wSecond = uint16_t(second);
    return true;
}

} // namespace tvd
