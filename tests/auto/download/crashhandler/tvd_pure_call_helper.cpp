// A host linked against the download library, as a program that needs it
// at start is: tvd_pure_call_helper MODE [PROBE], MODE one of
//   host     a pure virtual call in the host's own code, which must end as
//            the host's C++ runtime ends it
//   library  loads PROBE, a download library with a pure virtual call in
//            its own code behind a guarded export, and calls it: exits 0
//            when the export gave its empty result, 4 when it gave other
//            text
#include "ZelkPureVirtualCall.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>

extern "C" void TvD_SetCallStopFlag(const std::atomic<bool> *stop);

int main(int argc, char **argv)
{
    if (argc < 2)
        return 3;
    // Something of the library's, so that the program needs it.
    TvD_SetCallStopFlag(nullptr);
    if (!std::strcmp(argv[1], "host")) {
        zelkPureVirtualCall();
        std::puts("the pure virtual call returned");
        return 5;
    }
    if (!std::strcmp(argv[1], "library") && argc > 2) {
        void *probe = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
        using PureCall = std::wstring (*)();
        const auto call = probe ? reinterpret_cast<PureCall>(dlsym(probe, "TvDProbe_PureCall")) : nullptr;
        if (!call)
            return 3;
        return call().empty() ? 0 : 4;
    }
    return 3;
}
