// libFuzzer entry for the update package; see UpdatePackageFuzz.h.
#include "UpdatePackageFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    UpdatePackageFuzz::run(data, size);
    return 0;
}
