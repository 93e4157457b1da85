#include "App/WebService/TvSocketStream.h"

#include <QDebug>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int ConnectTimeoutMs = 10000;
}

TvSocketStream::TvSocketStream(int &socket)
    : m_socket(socket)
{
}

bool TvSocketStream::connectDirect(uint32_t ipv4, uint16_t port)
{
    const int fd = m_socket;
    if (fd < 0 || ipv4 == 0 || port == 0)
        return false;
    struct sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = ipv4;
    // A blocking connect to a host that never answers would hang for
    // minutes: connect without blocking and wait a bounded time.
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int r = ::connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr);
    if (r != 0 && errno != EINPROGRESS) {
        fcntl(fd, F_SETFL, flags);
        return false;
    }
    if (r != 0) {
        struct pollfd p = {fd, POLLOUT, 0};
        do {
            r = ::poll(&p, 1, ConnectTimeoutMs);
        } while (r < 0 && errno == EINTR);
        int error = 0;
        socklen_t len = sizeof error;
        if (r <= 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
            fcntl(fd, F_SETFL, flags);
            return false;
        }
    }
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return true;
}

bool TvSocketStream::sendAll(const void *data, size_t length)
{
    const char *p = static_cast<const char *>(data);
    size_t sent = 0;
    while (sent < length) {
        const ssize_t n = ::send(m_socket, p + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false; // an error, or the send time-out
        sent += size_t(n);
    }
    return m_socket >= 0;
}

bool TvSocketStream::receiveSome(std::string *out)
{
    char c;
    return receiveExact(&c, 1) && (out->push_back(c), true);
}

bool TvSocketStream::receiveExact(void *out, size_t length)
{
    char *dst = static_cast<char *>(out);
    size_t have = 0;
    while (have < length) {
        if (m_socket < 0)
            return false;
        const ssize_t n = ::recv(m_socket, dst + have, length - have, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false; // closed, an error or the receive time-out
        have += size_t(n);
    }
    return true;
}

void TvSocketStream::keepUnread(const char *data, size_t length)
{
    (void)data;
    if (length > 0)
        m_overread = true;
}

void TvSocketStream::trace(int level, const std::string &line)
{
    (void)level;
    qDebug().noquote() << QString::fromStdString(line).trimmed();
}
