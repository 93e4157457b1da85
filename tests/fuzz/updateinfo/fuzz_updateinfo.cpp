// libFuzzer entry for the update service's reply; see UpdateInfoFuzz.h.
#include "UpdateInfoFuzz.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_updateinfo";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    UpdateInfoFuzz::run(data, size);
    return 0;
}
