// libFuzzer entry for the frame reader; see ZelkFrameFuzz.h. Inputs that
// ever crashed it are kept in fuzz-fixtures/ and replayed by tst_zelkframe.
#include "ZelkFrameFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ZelkFrameFuzz::run(data, size);
    return 0;
}
