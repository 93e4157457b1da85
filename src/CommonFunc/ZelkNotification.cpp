/*
 * Holds one notification and parses it from push JSON. The creation time is taken from the clock
 * at construction, not from the JSON.
 */
#include "CommonFunc/ZelkNotification.h"

#include <QJsonDocument>
#include <QJsonObject>

ZelkNotification::ZelkNotification()
    : createTime(QDateTime::currentDateTime())
{
}

ZelkNotification::ZelkNotification(const ZelkNotification &other) = default;

ZelkNotification &ZelkNotification::operator=(const ZelkNotification &other) = default;

ZelkNotification::~ZelkNotification() = default;

bool ZelkNotification::fromJson(const QByteArray &json, ZelkNotification *out)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    // Malformed text gives a null document, so it is refused here together with arrays.
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    ZelkNotification n;
    // toString() does not convert: a numeric id such as 7 reads as an empty string.
    n.id = o.value(QStringLiteral("id")).toString();
    n.type = o.value(QStringLiteral("type")).toString();
    n.title = o.value(QStringLiteral("title")).toString();
    n.content = o.value(QStringLiteral("content")).toString();
    n.summary = o.value(QStringLiteral("summary")).toString();
    n.source = o.value(QStringLiteral("source")).toString();
    n.isNeedLogin = o.value(QStringLiteral("isNeedLogin")).toBool(false);
    *out = n;
    return true;
}
