#pragma once

#include <cstddef>

namespace tvd {

// The bounds of one HTTP request beyond the socket's single waits. The
// reply header must be complete within headerMs of the request's start, so
// that a server sending it a byte at a time cannot hold the caller (the
// size query of a new task runs on the caller's thread). A body must bring
// at least StallBytes in every stallMs; a slower one is stalled and its
// attempt ends. Current-user settings "HttpHeaderTimeout" and
// "HttpStallTimeout" (milliseconds) beside the workbench's proxy options,
// read for each request; values outside 100 ms .. 1 hour are ignored.
struct HttpLimits
{
    static constexpr int DefaultHeaderMs = 30000;
    static constexpr int DefaultStallMs = 30000;
    static constexpr size_t StallBytes = 1024;

    int headerMs = DefaultHeaderMs;
    int stallMs = DefaultStallMs;

    static HttpLimits read();
};

} // namespace tvd
