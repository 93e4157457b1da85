#pragma once

#include <QtGlobal>

class QAbstractSocket;

// A connected TCP link whose peer goes away without a word (a host that
// is switched off, a cable pulled, packets dropped) is dropped by the
// kernel within a bound, while nothing is sent and while sent bytes wait
// for their acknowledgement. A peer whose kernel still answers keeps the
// link however long its program takes, so no message of our own is needed.
namespace PlatformSocketKeepAlive {

struct Timing
{
    // Idle seconds before the first probe, seconds between probes, probes
    // unanswered before the link is dropped.
    int idleSeconds = 0;
    int intervalSeconds = 0;
    int probes = 0;
    // How long sent bytes may stay unacknowledged (TCP_USER_TIMEOUT).
    int unacknowledgedMs = 0;
};

// Probing that drops a dead link within deadWithinMs (at least 2 s: the
// kernel counts in whole seconds).
Timing timing(int deadWithinMs);

// Switches the probing on for a connected socket; false, with a warning,
// when the system refuses an option.
bool arm(QAbstractSocket *socket, int deadWithinMs);

} // namespace PlatformSocketKeepAlive
