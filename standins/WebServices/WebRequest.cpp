#include "WebRequest.h"

#include <QUrl>

QString WebRequest::formItem(const QByteArray &form, const QString &name)
{
    for (const QByteArray &piece : form.split('&')) {
        if (piece.isEmpty())
            continue;
        const int eq = piece.indexOf('=');
        QByteArray key = eq < 0 ? piece : piece.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : piece.mid(eq + 1);
        key.replace('+', ' ');
        value.replace('+', ' ');
        if (QUrl::fromPercentEncoding(key) == name)
            return QUrl::fromPercentEncoding(value);
    }
    return QString();
}

QString WebRequest::queryItem(const QString &name) const
{
    return formItem(query, name);
}
