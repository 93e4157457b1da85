#pragma once

#include <QJsonObject>
#include <QString>

// Small conversions of text.

// Formats into a buffer of 256 bytes (never more); returns the count of
// characters written, without the terminating zero; -1 on a format error.
int formatText256(char *buffer, const char *format, ...) __attribute__((format(printf, 2, 3)));

QString bstrToQString(const wchar_t *text);

// Takes the key out of the object; its text when it was a JSON string,
// else the default.
QString jsonStringValue(QJsonObject &object, const QString &key, const QString &defaultValue);
