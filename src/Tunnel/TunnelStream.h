#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tunnel {

// The connection a proxy handshake runs over. Every wait is bounded by the
// stream itself; a false result means error, time-out or end of stream.
class TunnelStream
{
public:
    virtual ~TunnelStream() = default;

    // ipv4 in network byte order.
    virtual bool connectDirect(uint32_t ipv4, uint16_t port) = 0;
    virtual bool sendAll(const void *data, size_t length) = 0;
    // Appends at least one byte to *out.
    virtual bool receiveSome(std::string *out) = 0;
    virtual bool receiveExact(void *out, size_t length) = 0;
    // Bytes read past a handshake reply: the next read returns them first.
    virtual void keepUnread(const char *data, size_t length) = 0;
    // Whether the owner gave the connection up (its name lookups end then).
    virtual bool stopped() const { return false; }
    // One diagnostic line (never a password) for the owner's log: UTF-8,
    // with the source file and line that wrote it.
    virtual void trace(int level, const char *file, int line, const std::string &text)
    {
        (void)level;
        (void)file;
        (void)line;
        (void)text;
    }
};

} // namespace tunnel
