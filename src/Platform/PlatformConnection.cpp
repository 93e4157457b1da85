/*
 * Splits an address into host and port, and tries a TCP connection that blocks the caller until it
 * opens, fails or times out.
 */
#include "Platform/PlatformConnection.h"

#include <QTcpSocket>

namespace PlatformConnection {

bool splitHostPort(const QString &text, QString *host, quint16 *port)
{
    const QString t = text.trimmed();
    // The last colon divides, so "[::1]:80" gives "::1" and 80. A bare "::1" is refused: what
    // precedes its last colon still holds a colon.
    const int colon = t.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    QString h = t.left(colon);
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    else if (h.contains(QLatin1Char(':')))
        return false;
    bool ok = false;
    const uint p = t.mid(colon + 1).toUInt(&ok);
    if (!ok || p == 0 || p > 65535 || h.isEmpty())
        return false;
    *host = h;
    *port = quint16(p);
    return true;
}

bool canConnect(const QString &host, quint16 port, int timeoutMs)
{
    if (host.isEmpty() || port == 0)
        return false;
    QTcpSocket socket;
    socket.connectToHost(host, port);
    const bool ok = socket.waitForConnected(qMax(1, timeoutMs));
    socket.abort();
    return ok;
}

} // namespace PlatformConnection
