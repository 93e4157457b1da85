// libFuzzer entry for the channel service's answers; see
// ChannelServiceFuzz.h.
#include "ChannelServiceFuzz.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_channelservice";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    ChannelServiceFuzz::run(data, size);
    return 0;
}
