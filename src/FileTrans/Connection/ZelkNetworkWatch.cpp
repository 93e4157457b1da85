/*
 * Listens on a route netlink socket for link and IPv4 address messages. The notifier calls drain()
 * when the socket is readable, and drain() empties the queue and reports the whole batch with one
 * signal. If the socket cannot be opened or bound, the descriptor stays at -1 and no notifier
 * exists.
 */
#include "FileTrans/Connection/ZelkNetworkWatch.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

ZelkNetworkWatch::ZelkNetworkWatch(QObject *parent)
    : QObject(parent)
{
    // drain() reads until nothing is left, so a blocking socket would hang its last recv().
    m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (m_fd < 0) {
        qWarning() << "network watch: no netlink socket:" << strerror(errno);
        return;
    }
    sockaddr_nl address;
    memset(&address, 0, sizeof address);
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        qWarning() << "network watch: cannot bind netlink:" << strerror(errno);
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ZelkNetworkWatch::drain);
}

ZelkNetworkWatch::~ZelkNetworkWatch()
{
    // The notifier must go before its descriptor is closed; as a child object it would otherwise
    // outlive the close.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void ZelkNetworkWatch::drain()
{
    // The content does not matter: any link or address message means the
    // list may differ now.
    char buffer[8192];
    bool any = false;
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // ENOBUFS: messages were lost; something changed all the same.
        if (n < 0 && errno == ENOBUFS)
            any = true;
        break;
    }
    if (any)
        emit sigChanged();
}
