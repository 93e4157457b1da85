#pragma once

#include <cstdint>

namespace tvd {

// The waits of background downloads, in milliseconds, and the attempts of a
// segment. The defaults are the service's; a test or a benchmark shortens
// them through the environment (ZELK_TVD_REPORT_MS, ZELK_TVD_SAVE_MS,
// ZELK_TVD_RETRY_MS, ZELK_TVD_RETRY_ATTEMPTS), read once per process.
struct TaskTimings
{
    int reportMs = 1000;         // notify pass and speed interval
    int saveMs = 10000;          // progress file saved at most this often
    int retryMs = 1000;          // wait before every attempt of a segment
    int retryAttempts = 10000;   // attempts in a row without a byte before a segment fails
    int planStopMs = 5000;       // longest wait for a planning thread to end
    int segmentStopMs = 10000;   // longest wait for all segment threads of a task to end
    int progressStopMs = 5000;   // longest wait for a progress thread to end
    int notifyStopMs = 5000;     // longest wait for the notify thread to end

    static const TaskTimings &get();
};

} // namespace tvd
