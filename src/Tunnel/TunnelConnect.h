#pragma once

#include <cstdint>
#include <functional>

namespace tunnel {

// Waits until the socket can be written (its connect has ended); false when
// the wait gave up (time-out, cancel).
using WaitWritable = std::function<bool(int fd)>;

// A blocking connect to a host that never answers would hang for minutes:
// connects the blocking TCP socket fd to ipv4 (network byte order) and port
// without blocking, waits with waitWritable, and checks the outcome. On
// success the socket is blocking again; on failure its flags are restored
// as they were.
bool connectBounded(int fd, uint32_t ipv4, uint16_t port, const WaitWritable &waitWritable);

// A plain wait for waitWritable: poll until writable within timeoutMs.
bool pollWritable(int fd, int timeoutMs);

} // namespace tunnel
