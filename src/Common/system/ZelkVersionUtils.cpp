/*
 * Reads versions from a file's version block and compares dotted versions from left to right,
 * where the first differing part decides. The two comparisons differ in how they treat unequal
 * part counts.
 */
#include "Common/system/ZelkVersionUtils.h"

#include "Base/TvBaseUtils.h"
#include "Common/system/ZelkTextUtils.h"
#include "Platform/PlatformVersionBlock.h"

#include <QStringList>

QString fileVersionNumber(const QString &path)
{
    PlatformVersionBlock::Info info;
    if (!fileExists(path) || !PlatformVersionBlock::read(path, &info))
        return QStringLiteral("0.0.0.0");
    char buffer[256];
    // Four ints of at most 11 characters and three dots need 47, so nothing is cut.
    formatText256(buffer, "%d.%d.%d.%d", int(info.product[0]), int(info.product[1]), int(info.product[2]),
                  int(info.product[3]));
    return QString::fromLatin1(buffer);
}

QString fileVersionString(const QString &path)
{
    PlatformVersionBlock::Info info;
    if (!fileExists(path) || !PlatformVersionBlock::read(path, &info))
        return QString();
    // A block without a language and code page has no text table.
    if (info.language == 0 && info.codePage == 0)
        return QString();
    return info.fileVersion;
}

QString installedVersion(const QString &path)
{
    return fileExists(path) ? fileVersionNumber(path) : QString();
}

int compareVersion(const QString &a, const QString &b)
{
    const QStringList left = splitText(a, QStringLiteral("."));
    const QStringList right = splitText(b, QStringLiteral("."));
    // Not symmetric: "1.5" against "1.2.0" gives -1, and so does the reverse, so swapping the
    // arguments does not flip the sign.
    if (left.size() != right.size())
        return -1;
    for (int i = 0; i < left.size(); ++i) {
        // Compared as numbers, not text: "1.10" is newer than "1.9".
        const int x = left.at(i).toInt();
        const int y = right.at(i).toInt();
        if (x > y)
            return 1;
        if (x < y)
            return -1;
    }
    return 0;
}

int compareVersionPadded(const QString &a, const QString &b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    const int n = qMax(left.size(), right.size());
    for (int i = 0; i < n; ++i) {
        const qlonglong x = i < left.size() ? left.at(i).toLongLong() : 0;
        const qlonglong y = i < right.size() ? right.at(i).toLongLong() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}
