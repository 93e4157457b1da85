#pragma once

#include "Download/api/TvDownloadRecords.h"

#include <string>

namespace tvd {

// HTTP dates in RFC 1123, RFC 850 and asctime form, taken as written (no
// zone conversion); day of week and milliseconds stay 0.
class HttpDate
{
public:
    // False (and *out all zero) when the text is no date of these forms.
    static bool parse(const std::wstring &value, SYSTEMTIME *out);
    // 1..12, or 13 for an unknown name.
    static int monthFromName(const std::wstring &name);
};

} // namespace tvd
