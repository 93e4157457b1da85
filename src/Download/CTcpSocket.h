#pragma once

#include "Tunnel/ProxyData.h"
#include "Tunnel/TunnelStream.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace tvd {

// One IPv4 TCP connection with bounded connect, send and receive waits.
// Connect goes through the configured proxy when there is one. Shutdown is
// the only call another thread may make: it breaks a blocked wait.
class CTcpSocket : public tunnel::TunnelStream
{
public:
    struct Timeouts
    {
        int connectMs = 20000;
        int sendMs = 20000;
        int receiveMs = 20000;
    };
    struct Piece
    {
        const char *data = nullptr; // null: error, time-out or cancel
        size_t size = 0;            // 0 with data set: end of stream
    };

    static constexpr size_t ReceiveBufferSize = 40960;

    // Waits of sockets created from now on (tests shorten them).
    static void setDefaultTimeouts(const Timeouts &timeouts);
    static Timeouts defaultTimeouts();
    // While the flag is set, every wait of a socket on the calling thread
    // fails within one poll slice: the stop of a blocking web call made
    // from that thread. Null: none.
    static void setThreadStopFlag(const std::atomic<bool> *flag);

    CTcpSocket();
    virtual ~CTcpSocket();
    CTcpSocket(const CTcpSocket &) = delete;
    CTcpSocket &operator=(const CTcpSocket &) = delete;

    bool Create();
    // Reads the proxy settings anew and connects directly or through it.
    bool Connect(const std::string &host, uint16_t port);
    bool ConnectWith(const tunnel::ProxyData &proxy, const std::string &host, uint16_t port);
    // ipv4 in network byte order.
    bool ConnectDirect(uint32_t ipv4, uint16_t port);
    bool Send(const void *data, int64_t length);
    // At most ReceiveBufferSize - 1 bytes, followed by a zero byte; valid
    // until the next receive.
    Piece Receive();
    // Exactly length bytes (for handshakes); false on error or early end.
    bool ReceiveExact(void *out, size_t length);
    // Bytes read past a tunnel reply: returned by the next Receive first.
    void keepUnread(const char *data, size_t length) override;
    bool Close();
    // From any thread: wakes and fails the owner's pending and later waits.
    bool Shutdown();
    bool IsClosed() const { return m_fd.load() < 0; }
    // A point in time that no wait of the owner passes, whatever its own
    // time-out: one bound for a whole exchange (a reply header, a window
    // of a body). Owner's thread only.
    void setDeadline(std::chrono::steady_clock::time_point deadline) { m_deadline = deadline; }
    void clearDeadline() { m_deadline = std::chrono::steady_clock::time_point::max(); }
    bool deadlinePassed() const { return std::chrono::steady_clock::now() >= m_deadline; }
    bool isCancelled() const { return m_cancelled.load(); }

    // 0 when the name cannot be resolved (never a broadcast address).
    static uint32_t ResolveHost(const std::string &host);
    // The same for this socket's connect: given up on a cancel, a stop of
    // the calling thread, the deadline or the connect time-out.
    uint32_t resolveForConnect(const std::string &host);

    // The proxy handshakes run over the same waits.
    bool connectDirect(uint32_t ipv4, uint16_t port) override { return ConnectDirect(ipv4, port); }
    bool sendAll(const void *data, size_t length) override { return Send(data, int64_t(length)); }
    bool receiveSome(std::string *out) override;
    bool receiveExact(void *out, size_t length) override { return ReceiveExact(out, length); }
    void trace(int level, const char *file, int line, const std::string &text) override;
    bool stopped() const override { return m_cancelled.load() || deadlinePassed(); }

private:
    bool waitFor(short events, int timeoutMs);

    std::atomic<int> m_fd{-1};
    std::atomic<bool> m_cancelled{false};
    std::mutex m_fdLock;
    std::unique_ptr<char[]> m_receiveBuffer;
    std::string m_unread;
    Timeouts m_timeouts;
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
};

} // namespace tvd
