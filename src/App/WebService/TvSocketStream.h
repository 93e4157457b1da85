#pragma once

#include "Tunnel/TunnelStream.h"

// A proxy handshake over a transport socket. The transport keeps no read
// buffer of its own, so replies are taken byte by byte and nothing of the
// tunnel behind them is read here.
class TvSocketStream : public tunnel::TunnelStream
{
public:
    explicit TvSocketStream(int &socket);

    bool connectDirect(uint32_t ipv4, uint16_t port) override;
    bool sendAll(const void *data, size_t length) override;
    bool receiveSome(std::string *out) override;
    bool receiveExact(void *out, size_t length) override;
    void keepUnread(const char *data, size_t length) override;
    void trace(int level, const char *file, int line, const std::string &text) override;

    // A reply read past its end (never, with byte-wise reads): the
    // connection cannot be trusted.
    bool overread() const { return m_overread; }

private:
    int &m_socket;
    bool m_overread = false;
};
