#pragma once

#include "Base/TvBstr.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QUuid>

// Program paths and files. Paths use "/"; "\" is accepted as a delimiter
// where a path is taken apart.
// The running program; exeDir is the program folder of PlatformPaths.
QString exeFileName();
QString exeDir();
QString exeDirWithDelimiter();
bool fileExists(const QString &path);
// Without failIfExists an existing target is replaced atomically: the copy
// goes to a temporary file first, so a failed copy leaves the old target.
bool copyFile(const QString &source, const QString &target, bool failIfExists);
bool deleteFile(const QString &path);
bool forceDirectories(const QString &path);
qint64 fileSize(const QString &path);
QString extractFilePath(const QString &path);
QString extractFileDir(const QString &path);
QString extractFileName(const QString &path);

// Text.
int reversePos(const QString &sub, const QString &text, int n);
int reversePosChar(QChar ch, const QString &text, int n);
QString midStr(const QString &text, int start, int length);
QString replaceText(const QString &text, const QString &before, const QString &after);
QString replaceSlashes(const QString &path);
QStringList splitText(const QString &text, const QString &separator);
QString formatOrArg(const QString &format, const QString &value, const QString &marker = QStringLiteral("%s"));
QString intToStr(int value);
int strToIntDef(const QString &text, int defaultValue);
quint64 strToUInt64Def(const QString &text, quint64 defaultValue);
QString intToHex(qint64 value, int width);
QString bstrToString(BSTR text);
BSTR stringToBstr(const QString &text);
bool sameByteArray(const QByteArray &a, const QByteArray &b);
bool sameGuid(const QUuid &a, const QUuid &b);

// Day counts: days since 1899-12-30 00:00 local time, fraction = time of day.
QTime qTimeFromDayFraction(double days);
double dayFractionFromQTime(const QTime &time);
QDateTime dateTimeFromDays(double days);
double daysFromDateTime(const QDateTime &dateTime);
int yearOfDays(double days);
