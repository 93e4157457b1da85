// libFuzzer entry for the frame reader; see ZelkFrameFuzz.h.
#include "ZelkFrameFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ZelkFrameFuzz::run(data, size);
    return 0;
}
