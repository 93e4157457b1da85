/*
 * Gathers addresses from the active network interfaces and turns an address list into one tagged
 * string. The two steps are independent, so text() can also be given a list from elsewhere.
 */
#include "Common/system/ZelkClientAddress.h"

#include <QNetworkInterface>

QString ZelkClientAddress::text(const QList<QHostAddress> &addresses)
{
    // Only an empty list gives this word; a list with neither IPv4 nor IPv6 entries yields an
    // empty string.
    if (addresses.isEmpty())
        return QStringLiteral("unknown");
    QString result;
    for (const QHostAddress &a : addresses) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            result += QLatin1String("IPV4:") + a.toString() + QLatin1Char('/');
    }
    // A single IPv4 entry is enough to leave out every IPv6 one.
    if (result.isEmpty()) {
        for (const QHostAddress &a : addresses) {
            if (a.protocol() == QAbstractSocket::IPv6Protocol)
                result += QLatin1String("IPV6:") + a.toString() + QLatin1Char('/');
        }
    }
    return result;
}

QList<QHostAddress> ZelkClientAddress::localAddresses()
{
    QList<QHostAddress> result;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        const auto entries = iface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            const QHostAddress a = entry.ip();
            // Can leave the result empty even with an interface up, which text() then reports as
            // "unknown".
            if (a.isNull() || a.isLoopback() || a.isLinkLocal())
                continue;
            result.append(a);
        }
    }
    return result;
}
