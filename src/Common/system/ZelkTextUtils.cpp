/*
 * Converts text between C buffers, wide strings, JSON values and QString, with fixed results for
 * null or unsuitable input.
 */
#include "Common/system/ZelkTextUtils.h"

#include <QJsonValue>
#include <cstdarg>
#include <cstdio>

int formatText256(char *buffer, const char *format, ...)
{
    if (!buffer || !format)
        return -1;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, 256, format, args);
    va_end(args);
    if (n < 0) {
        buffer[0] = '\0';
        return -1;
    }
    // vsnprintf returns the untruncated length: 300 means 255 characters were stored.
    return n < 256 ? n : 255;
}

QString bstrToQString(const wchar_t *text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

QString jsonStringValue(QJsonObject &object, const QString &key, const QString &defaultValue)
{
    if (!object.contains(key))
        return defaultValue;
    // The key is removed even when its value is no string.
    const QJsonValue value = object.take(key);
    return value.isString() ? value.toString() : defaultValue;
}
