#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

// The machine's addresses as usage records report them.
class ZelkClientAddress
{
public:
    // "IPV4:<a>/" for every IPv4 address in the given order; only when there
    // is none, "IPV6:<a>/" for every IPv6 address; "unknown" for an empty
    // list.
    static QString text(const QList<QHostAddress> &addresses);

    // The addresses of the interfaces that are up, without loopback and
    // link-local ones. Read from the interfaces, never by a name lookup, so
    // the call does not block.
    static QList<QHostAddress> localAddresses();

private:
    ZelkClientAddress() = delete;
};
