// libFuzzer entry for notification pushes; see NotificationFuzz.h.
#include "NotificationFuzz.h"

#include <QCoreApplication>

// Hands each input to the shared JSON reader and drops its verdict.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_notification";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    NotificationFuzz::run(data, size);
    // Refused text also gives 0, so libFuzzer may keep it in the corpus.
    return 0;
}
