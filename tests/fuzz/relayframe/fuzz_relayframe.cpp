// libFuzzer entry for relayed peer frames; see RelayFrameFuzz.h.
#include "RelayFrameFuzz.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_relayframe";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    RelayFrameFuzz::run(data, size);
    return 0;
}
