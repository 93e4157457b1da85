#pragma once

#include "Base/ZelkCommonFuncGlobal.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>

// One push notification. A "Link" notification carries the address in
// content and the link text in summary.
class ZELKCOMMONFUNC_EXPORT ZelkNotification
{
public:
    ZelkNotification();
    ZelkNotification(const ZelkNotification &other);
    ZelkNotification &operator=(const ZelkNotification &other);
    ~ZelkNotification();

    // The notification a push carries as JSON text; false, out untouched,
    // when the text is not a JSON object. Missing members read as empty.
    static bool fromJson(const QByteArray &json, ZelkNotification *out);

    QString id;
    QString type;
    QString title;
    QString content;
    QString summary;
    bool isNeedLogin = false;
    QString source;
    QDateTime createTime; // the local time of construction
    bool seen = false;    // paged away from or closed
};

Q_DECLARE_METATYPE(ZelkNotification)
