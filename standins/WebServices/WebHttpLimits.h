#pragma once

#include <QtGlobal>

// Bounds of one connection's input.
struct WebHttpLimits
{
    int maxHeadBytes = 64 * 1024;
    qint64 maxBodyBytes = 16 * 1024 * 1024;
    int headTimeoutMs = 10000; // a head (or a stalled body) unfinished so long closes
};
