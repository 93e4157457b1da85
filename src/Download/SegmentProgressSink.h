#pragma once

#include <cstdint>

namespace tvd {

// Receiver of a segment's progress (the task's progress thread). Called on
// the segment's thread after every written piece; must not block.
class SegmentProgressSink
{
public:
    virtual ~SegmentProgressSink() = default;
    // bytesWritten: running total of this transfer, not the last piece.
    virtual void postSegmentProgress(int64_t rangeStart, int64_t bytesWritten) = 0;
};

} // namespace tvd
