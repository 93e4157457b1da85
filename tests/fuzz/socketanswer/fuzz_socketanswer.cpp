// libFuzzer entry for the web service's answer; see SocketAnswerFuzz.h.
#include "SocketAnswerFuzz.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_socketanswer";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    SocketAnswerFuzz::run(data, size);
    return 0;
}
