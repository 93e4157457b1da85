// Built as a download library is, with one export more: a pure virtual call
// in the library's own code, under the guard every export has.
#include "ZelkPureVirtualCall.h"

#include <string>

extern "C" __attribute__((visibility("default"))) std::wstring TvDProbe_PureCall()
{
    try {
        zelkPureVirtualCall();
        return L"the pure virtual call returned";
    } catch (...) {
        return std::wstring();
    }
}
