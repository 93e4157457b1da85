// libFuzzer entry for the organisation reply; see OrganizationFuzz.h.
#include "OrganizationFuzz.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_organization";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    OrganizationFuzz::run(data, size);
    return 0;
}
