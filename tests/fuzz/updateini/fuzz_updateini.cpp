// libFuzzer entry for "Update.ini"; see UpdateIniFuzz.h.
#include "UpdateIniFuzz.h"

#include <QCoreApplication>

// Tries each input as one whole file content.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_updateini";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // The name can be dropped: run() itself traps if ".." is accepted.
    UpdateIniFuzz::run(data, size);
    return 0;
}
