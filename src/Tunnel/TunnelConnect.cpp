/*
 * Connects a TCP socket to an IPv4 address with a wait that the caller controls, by making the
 * socket non-blocking for as long as the connect is under way.
 */
#include "Tunnel/TunnelConnect.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace tunnel {

bool connectBounded(int fd, uint32_t ipv4, uint16_t port, const WaitWritable &waitWritable)
{
    if (fd < 0)
        return false;
    struct sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = ipv4;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    int r = ::connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr);
    if (r != 0 && errno != EINPROGRESS) {
        fcntl(fd, F_SETFL, flags);
        return false;
    }
    if (r != 0) {
        int error = 0;
        socklen_t len = sizeof error;
        // Writable only says that the connect has ended. SO_ERROR tells how, so a refused
        // connection is caught here.
        if (!waitWritable || !waitWritable(fd) || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0
            || error != 0) {
            fcntl(fd, F_SETFL, flags);
            return false;
        }
    }
    // The flag is cleared rather than the old flags put back, so the socket blocks even if it came
    // in non-blocking.
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return true;
}

bool pollWritable(int fd, int timeoutMs)
{
    struct pollfd p = {fd, POLLOUT, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

} // namespace tunnel
