/*
 * Lets the tunnel code connect, send and receive over a socket descriptor that it holds by
 * reference and never closes. Sending and exact receiving loop over partial transfers and retry
 * after an interrupting signal.
 */
#include "App/WebService/TvSocketStream.h"

#include "Tunnel/TunnelConnect.h"

#include <QDebug>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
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
    if (m_socket < 0 || ipv4 == 0 || port == 0)
        return false;
    return tunnel::connectBounded(m_socket, ipv4, port,
                                  [](int fd) { return tunnel::pollWritable(fd, ConnectTimeoutMs); });
}

bool TvSocketStream::sendAll(const void *data, size_t length)
{
    const char *p = static_cast<const char *>(data);
    size_t sent = 0;
    while (sent < length) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which by default ends the process; with it, send just fails.
        const ssize_t n = ::send(m_socket, p + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false; // an error, or the send time-out
        sent += size_t(n);
    }
    // For a length of 0 the loop does not run, so this test alone decides the result.
    return m_socket >= 0;
}

bool TvSocketStream::receiveSome(std::string *out)
{
    char c;
    // The byte is appended only after it was read, so a failure leaves *out unchanged.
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
    // The bytes themselves are dropped; the flag is what lets TvSocketTransport give up the
    // connection.
    if (length > 0)
        m_overread = true;
}

void TvSocketStream::trace(int level, const char *file, int line, const std::string &text)
{
    (void)level;
    // The program log names the tunnel's own place, not this forwarder.
    QMessageLogger(file, line, nullptr).debug().noquote() << QString::fromStdString(text).trimmed();
}
