// Linked into the programs only, as their own pthread_create is: the C++
// runtime calls __cxa_pure_virtual for a pure virtual call, and the
// executable's definition is the one of the whole process (the libraries it
// loads bind to it too). A library must never export one: it would change
// what a pure virtual call does in every program linked against it (the
// download library's own is hidden, for its own vtables only).
#include "Common/log/ZelkCrashHandler.h"

extern "C" __attribute__((visibility("default"), noreturn)) void __cxa_pure_virtual()
{
    purecallHandler();
}
