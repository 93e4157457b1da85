/*
 * Hands out the shared logger, setting its GBK line encoder once, before the first caller gets it.
 */
#include "Download/TvdTrace.h"

#include "Download/TvText.h"

namespace tvd {

TvTraceLogger &traceLogger()
{
    static TvTraceLogger &logger = [] () -> TvTraceLogger & {
        TvTraceLogger &shared = TvTraceLogger::instance();
        shared.setLineEncoder(&utf8ToAnsiReplacing);
        return shared;
    }();
    return logger;
}

} // namespace tvd
