/*
 * Helpers for showing file sizes, locating the data folder and listing the local IPv4 addresses.
 * They are free functions that keep no state between calls.
 */
#include "FileTrans/ZelkFileTransUtils.h"

#include <QDebug>
#include <QDir>
#include <QHostAddress>
#include <QHostInfo>
#include <QStandardPaths>

QString formatFileSize(qint64 size)
{
    if (size < 1000)
        return QString::asprintf("%dB", int(size));
    // Switching units at 1000 but dividing by 1024 keeps the number short: 1000 bytes show as
    // 0.98K, 1536 as 1.50K.
    double value = double(size) / 1024;
    if (value < 1000)
        return QString::asprintf("%.02lfK", value);
    value /= 1024;
    if (value < 1000)
        return QString::asprintf("%.02lfM", value);
    value /= 1024;
    if (value < 1000)
        return QString::asprintf("%.02lfG", value);
    return QString::asprintf("%.02lfT", value / 1024);
}

QString dataDirectory()
{
    const QString path =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Zelk"))
            .absolutePath();
    QDir().mkpath(path);
    return path;
}

QList<unsigned int> getIPv4IP()
{
    QList<unsigned int> out;
    const QByteArray fixed = qgetenv("ZELK_LOCAL_IPV4");
    QList<QHostAddress> addresses;
    if (!fixed.isNull()) {
        for (const QString &part : QString::fromLatin1(fixed).split(QLatin1Char(','), Qt::SkipEmptyParts))
            addresses.append(QHostAddress(part.trimmed()));
    } else {
        // fromName blocks until the lookup ends, so a slow resolver delays the caller.
        addresses = QHostInfo::fromName(QHostInfo::localHostName()).addresses();
    }
    for (const QHostAddress &address : addresses) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        out.append(address.toIPv4Address());
        qDebug() << "local IPv4" << address.toString();
    }
    return out;
}
