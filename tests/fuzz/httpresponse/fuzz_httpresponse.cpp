// libFuzzer entry for the reply parser; see HttpResponseFuzz.h.
#include "HttpResponseFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!HttpResponseFuzz::run(data, size))
        __builtin_trap();
    return 0;
}
