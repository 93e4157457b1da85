#pragma once

#include <cstdint>

namespace tvd {

// The waits of background downloads, in milliseconds. The defaults are the
// service's; a test or a benchmark shortens them through the environment
// (ZELK_TVD_REPORT_MS, ZELK_TVD_SAVE_MS, ZELK_TVD_RETRY_MS,
// ZELK_TVD_RETRY_CAP_MS, ZELK_TVD_RETRY_WINDOW_MS), read once per process.
struct TaskTimings
{
    int reportMs = 1000;       // notify pass and speed interval
    int saveMs = 10000;        // progress file saved at most this often
    int retryMs = 1000;        // first wait before a segment is tried again
    int retryCapMs = 30000;    // waits double up to this
    int retryWindowMs = 600000; // a segment without a byte for this long fails
    int stopWaitMs = 10000;    // longest wait for segment threads to end

    static const TaskTimings &get();
};

} // namespace tvd
