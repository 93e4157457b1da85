/*
 * Builds the process-wide waits and retry count on first use, starting from the defaults and
 * letting environment variables replace four of them.
 */
#include "Download/TaskTimings.h"

#include <cstdlib>
#include <string>

namespace tvd {

namespace {

void readMs(const char *name, int *value, int minimum)
{
    const char *text = std::getenv(name);
    if (!text || !*text)
        return;
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The whole text must be a number, so "500ms" keeps the default, as does a value past
    // 86,400,000 (one day).
    if (end && *end == '\0' && v >= minimum && v <= 24L * 3600 * 1000)
        *value = int(v);
}

} // namespace

const TaskTimings &TaskTimings::get()
{
    static const TaskTimings timings = [] {
        TaskTimings t;
        readMs("ZELK_TVD_REPORT_MS", &t.reportMs, 10);
        readMs("ZELK_TVD_SAVE_MS", &t.saveMs, 0);
        readMs("ZELK_TVD_RETRY_MS", &t.retryMs, 0);
        readMs("ZELK_TVD_RETRY_ATTEMPTS", &t.retryAttempts, 1);
        return t;
    }();
    return timings;
}

} // namespace tvd
