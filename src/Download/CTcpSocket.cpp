/*
 * Runs a TCP connection whose blocking points all go through waitFor, which polls in short slices
 * and gives up on a cancel, a thread stop, a time-out or the deadline. The order is Create, a
 * connect, then sends and receives, and Close. A proxy handshake uses the same object as its
 * stream and may hand back surplus bytes, which later receives return before reading the network.
 * The descriptor is replaced, closed and shut down under one lock, because Shutdown may come from
 * another thread.
 */
#include "Download/CTcpSocket.h"

#include "Tunnel/ProxyData.h"
#include "Tunnel/ProxyTunnel.h"
#include "Download/TvdTrace.h"
#include "Platform/core/PlatformDescriptor.h"
#include "Tunnel/TunnelConnect.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tvd {

namespace {
std::mutex g_timeoutLock;
CTcpSocket::Timeouts g_timeouts;
constexpr int PollSliceMs = 50;
// Borrowed, not owned: the flag must outlive the thread's socket calls, or be reset to null first.
thread_local const std::atomic<bool> *t_stopFlag = nullptr;

bool threadStopped()
{
    return t_stopFlag && t_stopFlag->load();
}
} // namespace

void CTcpSocket::setThreadStopFlag(const std::atomic<bool> *flag)
{
    t_stopFlag = flag;
}

void CTcpSocket::setDefaultTimeouts(const Timeouts &timeouts)
{
    std::lock_guard<std::mutex> guard(g_timeoutLock);
    g_timeouts = timeouts;
}

CTcpSocket::Timeouts CTcpSocket::defaultTimeouts()
{
    std::lock_guard<std::mutex> guard(g_timeoutLock);
    return g_timeouts;
}

CTcpSocket::CTcpSocket()
    : m_receiveBuffer(new char[ReceiveBufferSize])
    , m_timeouts(defaultTimeouts())
{
    m_receiveBuffer[0] = '\0';
}

CTcpSocket::~CTcpSocket()
{
    Close();
}

bool CTcpSocket::Create()
{
    // A cancel is final: once Shutdown has run, this object can't be opened again.
    if (m_cancelled.load())
        return false;
    const int fd =
        PlatformDescriptor::aboveStandardStreams(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (fd < 0)
        return false;
    {
        std::lock_guard<std::mutex> guard(m_fdLock);
        // An earlier descriptor is closed under the lock, so that Shutdown can't act on a number
        // the system has already given to something else.
        if (m_fd.load() >= 0)
            ::close(m_fd.load());
        m_fd.store(fd);
    }
    // The receive buffer is left to the kernel: a fixed SO_RCVBUF turns off
    // its window autotuning, and an 80 KiB window makes the sender wait
    // for this reader every 160 KiB (a third of the single-part speed on
    // loopback under load).
    int sendBuf = 32768;
    return setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuf, sizeof sendBuf) == 0;
}

bool CTcpSocket::waitFor(short events, int timeoutMs)
{
    // Short slices, so that a cancel is seen even where shutdown does not
    // wake the wait (a connect in progress).
    const auto deadline = std::min(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs), m_deadline);
    for (;;) {
        if (m_cancelled.load() || threadStopped())
            return false;
        const int fd = m_fd.load();
        if (fd < 0)
            return false;
        // Rounded up: a wait that gives up does so at its deadline, never a
        // fraction of a millisecond before it.
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (micros <= 0)
            return false;
        // For example, 1200 microseconds left become (1200 + 999) / 1000 = 2 ms; plain division
        // would give 1 and end the poll early.
        const long long left = (micros + 999) / 1000;
        struct pollfd p = {fd, events, 0};
        // With 120 ms left the polls last 50, 50 and about 20 ms, and the cancel and stop flags
        // are read again between them.
        const int r = ::poll(&p, 1, int(left < PollSliceMs ? left : PollSliceMs));
        if (r < 0 && errno != EINTR)
            return false;
        // Poll also reports errors and hang-ups here, so true means only that the next call won't
        // block; that call finds out whether the connection still works.
        if (r > 0)
            return !m_cancelled.load() && !threadStopped();
    }
}

bool CTcpSocket::Connect(const std::string &host, uint16_t port)
{
    if (host.empty())
        return false;
    return ConnectWith(tunnel::readWorkbenchProxyOptions(), host, port);
}

bool CTcpSocket::ConnectWith(const tunnel::ProxyData &proxy, const std::string &host, uint16_t port)
{
    if (host.empty())
        return false;
    // The proxy code gets this socket as its stream, so its traffic keeps the same time-outs and
    // cancel.
    if (proxy.type != tunnel::ProxyData::None)
        return tunnel::connectViaProxy(proxy, *this, host, port);
    const uint32_t address = resolveForConnect(host);
    if (address == 0)
        return false;
    return ConnectDirect(address, port);
}

bool CTcpSocket::ConnectDirect(uint32_t ipv4, uint16_t port)
{
    const int fd = m_fd.load();
    if (fd < 0 || m_cancelled.load())
        return false;
    return tunnel::connectBounded(fd, ipv4, port, [this](int) { return waitFor(POLLOUT, m_timeouts.connectMs); });
}

bool CTcpSocket::Send(const void *data, int64_t length)
{
    const int fd = m_fd.load();
    if (fd < 0 || !data || length <= 0 || m_cancelled.load())
        return false;
    const char *p = static_cast<const char *>(data);
    int64_t sent = 0;
    while (sent < length) {
        // The time-out starts anew for each wait, so a slow but moving send may take longer than
        // sendMs in all; only the deadline bounds the whole.
        if (!waitFor(POLLOUT, m_timeouts.sendMs))
            return false;
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE, which
        // would by default end the process. MSG_DONTWAIT leaves the waiting to waitFor.
        const ssize_t n = ::send(fd, p + sent, size_t(length - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

CTcpSocket::Piece CTcpSocket::Receive()
{
    Piece piece;
    const int fd = m_fd.load();
    if (fd < 0 || m_cancelled.load())
        return piece;
    if (!m_unread.empty()) {
        // One byte is left for the closing zero: 50000 kept bytes come out as 40959 and then 9041.
        const size_t take = std::min(m_unread.size(), ReceiveBufferSize - 1);
        std::memcpy(m_receiveBuffer.get(), m_unread.data(), take);
        m_receiveBuffer[take] = '\0';
        m_unread.erase(0, take);
        piece.data = m_receiveBuffer.get();
        piece.size = take;
        return piece;
    }
    // A deadline is kept even when data keeps coming.
    if (m_deadline != std::chrono::steady_clock::time_point::max() && deadlinePassed())
        return piece;
    for (;;) {
        // Data already waiting is taken at once; the wait comes only when
        // there is none (one system call per piece on a busy stream).
        const ssize_t n = ::recv(fd, m_receiveBuffer.get(), ReceiveBufferSize - 1, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(POLLIN, m_timeouts.receiveMs))
                return piece;
            continue;
        }
        if (n < 0 || m_cancelled.load())
            return piece;
        // At end of stream n is 0: data is set and size is 0, which sets it apart from a failure's
        // null data.
        m_receiveBuffer[n] = '\0';
        piece.data = m_receiveBuffer.get();
        piece.size = size_t(n);
        return piece;
    }
}

bool CTcpSocket::ReceiveExact(void *out, size_t length)
{
    char *dst = static_cast<char *>(out);
    size_t have = 0;
    while (have < length) {
        if (!m_unread.empty()) {
            const size_t take = std::min(m_unread.size(), length - have);
            std::memcpy(dst + have, m_unread.data(), take);
            m_unread.erase(0, take);
            have += take;
            continue;
        }
        const int fd = m_fd.load();
        if (fd < 0 || !waitFor(POLLIN, m_timeouts.receiveMs))
            return false;
        // Reads straight into the caller's memory and asks for no more than is missing, so bytes
        // after the handshake stay in the kernel for the next receive.
        const ssize_t n = ::recv(fd, dst + have, length - have, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        // An end of stream before length bytes is a failure too; what was already taken is not put
        // back.
        if (n <= 0)
            return false;
        have += size_t(n);
    }
    return true;
}

void CTcpSocket::keepUnread(const char *data, size_t length)
{
    if (data && length)
        m_unread.append(data, length);
}

bool CTcpSocket::Close()
{
    std::lock_guard<std::mutex> guard(m_fdLock);
    // Exchanged for -1 under the lock, so a second Close finds nothing to close and Shutdown can't
    // reach the old number.
    const int fd = m_fd.exchange(-1);
    if (fd < 0)
        return false;
    ::close(fd);
    m_unread.clear();
    return true;
}

bool CTcpSocket::Shutdown()
{
    // Set before the lock is taken, so that waits fail even when no descriptor is open yet.
    m_cancelled.store(true);
    std::lock_guard<std::mutex> guard(m_fdLock);
    const int fd = m_fd.load();
    if (fd < 0)
        return false;
    ::shutdown(fd, SHUT_RDWR);
    return true;
}

uint32_t CTcpSocket::ResolveHost(const std::string &host)
{
    return tunnel::resolveIpv4(host);
}

uint32_t CTcpSocket::resolveForConnect(const std::string &host)
{
    // Bounds the name lookup alone; the direct connect after it starts its own connectMs, with
    // m_deadline still limiting both.
    const auto limit = std::min(std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeouts.connectMs), m_deadline);
    return tunnel::resolveIpv4(host, [this, limit] {
        return m_cancelled.load() || threadStopped() || std::chrono::steady_clock::now() >= limit;
    });
}

bool CTcpSocket::receiveSome(std::string *out)
{
    const Piece piece = Receive();
    // End of stream and failure both come back as false here, and out is left unchanged.
    if (!piece.data || piece.size == 0)
        return false;
    out->append(piece.data, piece.size);
    return true;
}

void CTcpSocket::trace(int level, const char *file, int line, const std::string &text)
{
    TvTraceLogger &logger = traceLogger();
    if (logger.isEnabled(level))
        logger.beginLine(line, level, file).printLine("%s", text.c_str());
}

} // namespace tvd
