/*
 * Tests for, adds and removes one trailing path delimiter; both changes rely on the same index
 * test.
 */
#include "Base/TvPathUtils.h"

QChar pathDelimiter()
{
    return QLatin1Char('/');
}

QChar altPathDelimiter()
{
    return QLatin1Char('\\');
}

QChar driveDelimiter()
{
    return QLatin1Char(':');
}

bool isPathDelimiter(const QString &text, int index)
{
    // Index 0 is excluded, so removal keeps a lone "/"; an empty path arrives as -1 and fails too.
    if (index <= 0 || index >= text.size())
        return false;
    const QChar c = text.at(index);
    return c == pathDelimiter() || c == altPathDelimiter();
}

QString includeTrailingPathDelimiter(const QString &path)
{
    if (isPathDelimiter(path, path.size() - 1))
        return path;
    return path + pathDelimiter();
}

QString excludeTrailingPathDelimiter(const QString &path)
{
    if (isPathDelimiter(path, path.size() - 1))
        return path.left(path.size() - 1);
    return path;
}
