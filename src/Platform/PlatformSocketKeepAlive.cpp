/*
 * Turns a bound in milliseconds into TCP keep-alive settings and applies them to a socket's
 * descriptor with setsockopt. The numbers are computed without touching a socket; arm then sets
 * them one by one.
 */
#include "Platform/PlatformSocketKeepAlive.h"

#include <QAbstractSocket>
#include <QDebug>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace PlatformSocketKeepAlive {

namespace {

// The kernel's ceilings for idle time and interval (MAX_TCP_KEEPIDLE,
// MAX_TCP_KEEPINTVL) and the probe count (MAX_TCP_KEEPCNT).
constexpr int MaxSeconds = 32767;
constexpr int MaxProbes = 127;
constexpr int Probes = 4;

bool setOption(int fd, int level, int name, int value, const char *what)
{
    if (::setsockopt(fd, level, name, &value, sizeof value) == 0)
        return true;
    qWarning() << "keep-alive:" << what << "refused:" << std::strerror(errno);
    return false;
}

} // namespace

Timing timing(int deadWithinMs)
{
    // Anything below 2000 ms, negative included, counts as 2 s: one second idle and one for a
    // single probe.
    const int total = std::max(2, deadWithinMs / 1000);
    Timing t;
    // Half the bound quiet, the other half for the probes.
    t.idleSeconds = std::min(MaxSeconds, std::max(1, total / 2));
    const int left = total - t.idleSeconds;
    t.intervalSeconds = std::min(MaxSeconds, std::max(1, left / Probes));
    // Divides by the rounded-down interval, so idle plus probes stays within the bound: 20000 ms
    // gives 10 s idle, interval 10 / 4 = 2, probes 10 / 2 = 5.
    t.probes = std::min(MaxProbes, std::max(1, left / t.intervalSeconds));
    t.unacknowledgedMs = total * 1000;
    return t;
}

bool arm(QAbstractSocket *socket, int deadWithinMs)
{
    if (!socket || socket->socketDescriptor() < 0)
        return false;
    const int fd = int(socket->socketDescriptor());
    const Timing t = timing(deadWithinMs);
    bool ok = setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE");
    // The call stands before && ok, so one refused option does not stop the later ones from being
    // tried.
    ok = setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, t.idleSeconds, "TCP_KEEPIDLE") && ok;
    ok = setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, t.intervalSeconds, "TCP_KEEPINTVL") && ok;
    ok = setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, t.probes, "TCP_KEEPCNT") && ok;
    ok = setOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, t.unacknowledgedMs, "TCP_USER_TIMEOUT") && ok;
    return ok;
}

} // namespace PlatformSocketKeepAlive
