#pragma once

#include <QString>

// The connection check that stands in for the system's "is there a
// connection to this site" question: a TCP connect with a time-out.
namespace PlatformConnection {

// Splits "host:port" ("[v6]:port" for IPv6). False when the port is missing
// or not in 1..65535.
bool splitHostPort(const QString &text, QString *host, quint16 *port);

// True when a TCP connection to host:port opens within timeoutMs.
bool canConnect(const QString &host, quint16 port, int timeoutMs);

} // namespace PlatformConnection
