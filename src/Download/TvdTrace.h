#pragma once

#include "Platform/core/TvTraceLogger.h"

namespace tvd {

// The library's own trace logger: this library's instance of the shared
// logger (its own file beside the host program), with lines stored in the
// local code page.
TvTraceLogger &traceLogger();

} // namespace tvd

// Writes one trace line of the given level when the configured level is at
// least that high. Usage: TVD_TRACE(3, "request %s\r\n", url);
#define TVD_TRACE(level, ...)                                                                 \
    do {                                                                                      \
        ::TvTraceLogger &tvdLog_ = ::tvd::traceLogger();                                       \
        if (tvdLog_.isEnabled(level))                                                         \
            tvdLog_.beginLine(__LINE__, (level), __FILE__).printLine(__VA_ARGS__);            \
    } while (0)
