// libFuzzer entry for the presence datagrams; see PresenceFuzz.h.
#include "PresenceFuzz.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_presence";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    PresenceFuzz::run(data, size);
    return 0;
}
