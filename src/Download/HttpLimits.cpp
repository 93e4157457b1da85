/*
 * Reads the header and stall timeouts from the user's registry settings, keeping the defaults of
 * HttpLimits where the key does not open.
 */
#include "Download/HttpLimits.h"

#include "Tunnel/ProxyData.h"
#include "Tunnel/TvRegisterKey.h"

namespace tvd {

using tunnel::TvRegisterKey;

namespace {

void readMs(const TvRegisterKey &key, const char *name, int *value)
{
    uint32_t ms = 0;
    // A missing value, or one outside 100 ms to one hour, leaves *value as it was.
    if (key.readDword(name, &ms) == 0 && ms >= 100 && ms <= 3600u * 1000u)
        *value = int(ms);
}

} // namespace

HttpLimits HttpLimits::read()
{
    HttpLimits limits;
    TvRegisterKey key;
    if (key.open("HKEY_CURRENT_USER", tunnel::WorkbenchOptions, TvRegisterKey::Read) == 0) {
        readMs(key, "HttpHeaderTimeout", &limits.headerMs);
        readMs(key, "HttpStallTimeout", &limits.stallMs);
    }
    return limits;
}

} // namespace tvd
