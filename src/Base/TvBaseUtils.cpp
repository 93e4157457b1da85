/*
 * Holds free helper functions for the program's location, file operations, taking paths apart,
 * text conversion and day-count dates. They keep nothing between calls but constants, and they
 * report failure through plain return values such as false, -1, an empty string or a given
 * default. The path functions share one search for the last delimiter, and the date functions
 * share one day zero and split a count into whole days and milliseconds.
 */
#include "Base/TvBaseUtils.h"

#include "Platform/PlatformPaths.h"
#include "Base/TvNumberUtils.h"
#include "Base/TvPathUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <climits>
#include <cmath>
#include <unistd.h>

namespace {

// Day 0 of the counts, built on first use; day 2 is therefore 1900-01-01.
const QDate &dayZero()
{
    static const QDate zero(1899, 12, 30);
    return zero;
}

const qint64 msPerDay = 86400000;

bool isAnyDelimiter(QChar c)
{
    return c == pathDelimiter() || c == altPathDelimiter();
}

// The -1 for no delimiter lets callers add 1 and get 0: the file path is then empty and the file
// name is the whole text.
int lastDelimiter(const QString &path)
{
    for (int i = path.size() - 1; i >= 0; --i) {
        if (isAnyDelimiter(path.at(i)))
            return i;
    }
    return -1;
}

} // namespace

QString exeFileName()
{
    // The kernel's link gives the full path without a length limit.
    QByteArray buffer(4096, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), size_t(buffer.size()));
        if (n < 0)
            return QString();
        // readlink cuts a long path without an error, so a full buffer may hold only part of it.
        // The buffer is doubled and the link read again, up to 1 MiB.
        if (n < buffer.size()) {
            QString path = QFile::decodeName(buffer.left(int(n)));
            // The link says so when the file was replaced while running, as
            // after an update.
            const QString deleted = QStringLiteral(" (deleted)");
            if (path.endsWith(deleted))
                path.chop(deleted.size());
            return path;
        }
        if (buffer.size() >= (1 << 20))
            return QString();
        buffer.resize(buffer.size() * 2);
    }
}

QString exeDir()
{
    // The one notion of the program folder, with its override for tests.
    if (QCoreApplication::instance() || qEnvironmentVariableIsSet("ZELK_APP_DIR"))
        return PlatformPaths::applicationDir();
    const QString name = exeFileName();
    const int i = name.lastIndexOf(pathDelimiter());
    return i < 0 ? QString() : name.left(i);
}

QString exeDirWithDelimiter()
{
    return exeDir() + pathDelimiter();
}

bool fileExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

// The source is opened and a folder as target is ruled out before the temporary file is created.
bool copyFile(const QString &source, const QString &target, bool failIfExists)
{
    if (source.isEmpty() || target.isEmpty())
        return false;
    if (failIfExists && QFileInfo::exists(target))
        return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    if (QFileInfo(target).isDir())
        return false;
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            // After cancelWriting, commit discards the temporary file and leaves the target as it
            // was.
            out.cancelWriting();
            out.commit();
            return false;
        }
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n) {
            out.cancelWriting();
            out.commit();
            return false;
        }
    }
    if (!out.commit())
        return false;
    // Permissions are set last, by name, because the target has its new content only after commit.
    QFile::setPermissions(target, in.permissions());
    return true;
}

bool deleteFile(const QString &path)
{
    if (!fileExists(path))
        return false;
    return QFile::remove(path);
}

bool forceDirectories(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString dir = excludeTrailingPathDelimiter(path);
    if (QFileInfo(dir).isDir())
        return true;
    QDir().mkpath(dir);
    // Asks the disk again instead of using mkpath's result, so a folder that another process made
    // meanwhile counts as success.
    return QFileInfo(dir).isDir();
}

// A missing file gives 0, the same as an empty one.
qint64 fileSize(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

QString extractFilePath(const QString &path)
{
    return path.left(lastDelimiter(path) + 1);
}

QString extractFileDir(const QString &path)
{
    const int i = lastDelimiter(path);
    if (i < 0)
        return QString();
    // A delimiter that follows a drive colon or another delimiter (or stands
    // first) is part of the root and stays: "C:\x" gives "C:\", "/x" gives "/".
    if (i > 0 && !isAnyDelimiter(path.at(i - 1)) && path.at(i - 1) != driveDelimiter())
        return path.left(i);
    return path.left(i + 1);
}

QString extractFileName(const QString &path)
{
    return path.mid(lastDelimiter(path) + 1);
}

// Finds the n-th occurrence from the end; matches may overlap. In "a.b.c" with "." and n = 2, the
// first search finds 3, the next starts at 2 and finds 1.
int reversePos(const QString &sub, const QString &text, int n)
{
    if (sub.isEmpty() || text.isEmpty() || n < 1)
        return -1;
    int from = -1;
    int found = -1;
    for (int k = 0; k < n; ++k) {
        if (k > 0) {
            // The next start would be -1, which lastIndexOf takes as the end of the text, so the
            // search would begin anew.
            if (found == 0)
                return -1;
            from = found - 1;
        }
        found = text.lastIndexOf(sub, from, Qt::CaseSensitive);
        if (found < 0)
            return -1;
    }
    return found;
}

int reversePosChar(QChar ch, const QString &text, int n)
{
    return reversePos(QString(ch), text, n);
}

QString midStr(const QString &text, int start, int length)
{
    // Only the start is moved, the length stays: "abcdef" from -2 with length 3 gives "abc".
    if (start < 0)
        start = 0;
    if (length < 0)
        return QString();
    if (length == INT_MAX)
        return text.mid(start);
    return text.mid(start, length);
}

QString replaceText(const QString &text, const QString &before, const QString &after)
{
    // QString::replace would insert the new text between all characters for an empty search text.
    if (before.isEmpty())
        return text;
    QString copy = text;
    return copy.replace(before, after, Qt::CaseSensitive);
}

QString replaceSlashes(const QString &path)
{
    QString copy = path;
    return copy.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QStringList splitText(const QString &text, const QString &separator)
{
    // split would return one empty string here; callers get an empty list. Empty parts inside a
    // text stay: "a,,b" gives three.
    if (text.isEmpty())
        return QStringList();
    if (separator.isEmpty())
        return QStringList(text);
    return text.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

QString formatOrArg(const QString &format, const QString &value, const QString &marker)
{
    if (!marker.isEmpty()) {
        // Only the first marker is replaced, and the inserted value is not searched again.
        const int i = format.indexOf(marker);
        if (i >= 0) {
            QString copy = format;
            return copy.replace(i, marker.size(), value);
        }
    }
    // Only call arg() when a place holder exists: it warns otherwise.
    static const QRegularExpression placeHolder(QStringLiteral("%[0-9]"));
    if (!format.contains(placeHolder))
        return format;
    return format.arg(value);
}

QString intToStr(int value)
{
    return QString::number(value);
}

int strToIntDef(const QString &text, int defaultValue)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

quint64 strToUInt64Def(const QString &text, quint64 defaultValue)
{
    const QString trimmed = text.trimmed();
    // A minus sign gives the default, even for "-0".
    if (trimmed.startsWith(QLatin1Char('-')))
        return defaultValue;
    bool ok = false;
    const quint64 value = trimmed.toULongLong(&ok, 10);
    return ok ? value : defaultValue;
}

// The width is a minimum: 5 at width 4 gives "0005". -1 gives "FFFFFFFF", while values below
// INT_MIN take 16 digits.
QString intToHex(qint64 value, int width)
{
    // Negative values print as their 32-bit two's complement when they fit.
    const quint64 bits = (value < 0 && value >= INT_MIN) ? quint64(quint32(qint32(value))) : quint64(value);
    return QString::number(bits, 16).toUpper().rightJustified(width, QLatin1Char('0'));
}

QString bstrToString(BSTR text)
{
    if (!text)
        return QString();
    // The length comes from sysStringLen, not from a terminator, so embedded null characters do
    // not end the text.
    return QString::fromUtf16(text, int(sysStringLen(text)));
}

BSTR stringToBstr(const QString &text)
{
    if (text.isEmpty())
        return nullptr;
    return sysAllocStringLen(reinterpret_cast<const char16_t *>(text.utf16()), std::uint32_t(text.size()));
}

bool sameByteArray(const QByteArray &a, const QByteArray &b)
{
    return a.size() == b.size() && a == b;
}

bool sameGuid(const QUuid &a, const QUuid &b)
{
    return a == b;
}

QTime qTimeFromDayFraction(double days)
{
    qint64 ms = roundHalfEven(std::fabs(fracDouble(days)) * double(msPerDay));
    // There is no date to carry into, so a fraction that rounds up to a full day stops at
    // 23:59:59.999.
    if (ms >= msPerDay)
        ms = msPerDay - 1;
    const qint64 s = ms / 1000;
    const qint64 m = s / 60;
    const qint64 h = m / 60;
    return QTime(int(h), int(m % 60), int(s % 60), int(ms % 1000));
}

double dayFractionFromQTime(const QTime &time)
{
    if (!time.isValid())
        return 0.0;
    return double(time.hour() * 3600000LL + time.minute() * 60000LL + time.second() * 1000LL + time.msec())
        / double(msPerDay);
}

QDateTime dateTimeFromDays(double days)
{
    // Turns away NaN, infinities and counts too large for a sensible date before they are
    // converted to integers.
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
        return QDateTime();
    qint64 whole = truncDouble(days);
    // The time runs forward from midnight for negative counts too: -1.25 is 06:00 on 1899-12-29.
    qint64 ms = roundHalfEven(std::fabs(fracDouble(days)) * double(msPerDay));
    // A fraction that rounds to a whole day belongs to the next day.
    if (ms >= msPerDay) {
        // For 1.999999999 the fraction rounds to 86400000 ms, so the result is day 2 at 00:00.
        // Negative counts carry downwards, away from zero.
        ms -= msPerDay;
        whole += days < 0 ? -1 : 1;
    }
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(ms));
    return QDateTime(dayZero().addDays(whole), time, Qt::LocalTime);
}

double daysFromDateTime(const QDateTime &dateTime)
{
    // Day counts are in local time, so other time zones are converted first.
    const QDateTime local = dateTime.toLocalTime();
    return double(dayZero().daysTo(local.date())) + dayFractionFromQTime(local.time());
}

int yearOfDays(double days)
{
    // A count that dateTimeFromDays refuses gives year 0, the year of an invalid QDate.
    return dateTimeFromDays(days).date().year();
}
