// libFuzzer entry for "channel.ini"; see ChannelIniFuzz.h.
#include "ChannelIniFuzz.h"

#include <QCoreApplication>

// Runs each input through the shared harness under one long-lived Qt application.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Static because QCoreApplication keeps references to argc and argv.
    static int argc = 1;
    static char name[] = "fuzz_channelini";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    ChannelIniFuzz::run(data, size);
    return 0;
}
