// libFuzzer entry for the message server's frame reader; see
// MessageServerFrameFuzz.h.
#include "MessageServerFrameFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MessageServerFrameFuzz::run(data, size);
    return 0;
}
