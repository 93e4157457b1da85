// libFuzzer entry for the web-services stand-in's request parser; see
// WebRequestFuzz.h.
#include "WebRequestFuzz.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_webrequest";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    WebRequestFuzz::run(data, size);
    return 0;
}
