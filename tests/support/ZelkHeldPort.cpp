#include "ZelkHeldPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A socket of the type bound to any address and the port (0: the system's
// choice), with address reuse; -1 on failure.
int boundSocket(int type, quint16 port, bool reuse = true)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if ((reuse && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

ZelkHeldPort::ZelkHeldPort()
{
    // The TCP number may be in use for UDP, also by a socket that shares
    // it: then another number.
    for (int attempt = 0; attempt < 50 && m_port == 0; ++attempt) {
        m_tcp = boundSocket(SOCK_STREAM, 0);
        if (m_tcp < 0)
            continue;
        sockaddr_in address {};
        socklen_t length = sizeof address;
        const int alone = ::getsockname(m_tcp, reinterpret_cast<sockaddr *>(&address), &length) == 0
                              ? boundSocket(SOCK_DGRAM, ntohs(address.sin_port), false)
                              : -1;
        if (alone >= 0) {
            ::close(alone);
            m_udp = boundSocket(SOCK_DGRAM, ntohs(address.sin_port));
            if (m_udp >= 0) {
                m_port = ntohs(address.sin_port);
                break;
            }
        }
        release();
    }
}

ZelkHeldPort::~ZelkHeldPort()
{
    release();
}

void ZelkHeldPort::release()
{
    if (m_tcp >= 0)
        ::close(m_tcp);
    if (m_udp >= 0)
        ::close(m_udp);
    m_tcp = m_udp = -1;
    m_port = 0;
}
