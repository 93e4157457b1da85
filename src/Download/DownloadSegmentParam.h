#pragma once

#include "Download/HttpUrl.h"

#include <cstdint>
#include <string>

namespace tvd {

class SegmentProgressSink;

// One segment of a download as the transfer reads it: the url (escaped and
// split once, when the task was created), the partial
// file (must exist; written through fileFd when that is set, the task's own
// open file, whatever lies at the name meanwhile), the resource size, the inclusive byte range ((0, 0) for
// the whole resource), the validator of the resource as first seen (sent as
// If-Range; empty for none), where progress goes (null for nowhere) and the
// offset no byte may reach (0: no bound).
struct DOWNLOAD_SEGMENT_PARAM
{
    HttpUrl url;
    std::wstring filePath;
    int fileFd = -1;
    int64_t fileSize = 0;
    int64_t rangeStart = 0;
    int64_t rangeEnd = 0;
    std::string ifRange;
    SegmentProgressSink *progress = nullptr;
    int64_t maxBytes = 0;
};

} // namespace tvd
