#pragma once

#include <QChar>
#include <QString>

// Path delimiters: "/" is native and the one added; "\" is accepted as well,
// because names from Windows data (archives, ini files, messages) use it.
QChar pathDelimiter();
QChar altPathDelimiter();
QChar driveDelimiter();

// True when 0 < index < length and the character there is "/" or "\".
bool isPathDelimiter(const QString &text, int index);
QString includeTrailingPathDelimiter(const QString &path);
QString excludeTrailingPathDelimiter(const QString &path);
