#pragma once

// Pure virtual calls as they happen in real code: through an object whose
// class is still abstract while it is made or destroyed (plain C++, for the
// crash handlers' helpers).

// A constructor calls its own pure virtual: what the C++ runtime's
// __cxa_pure_virtual does then comes back here as an exception, or ends the
// process.
void zelkPureVirtualCall();

// The same from a destructor, where no exception may pass (noexcept): the
// process ends through std::terminate whatever the runtime's handler does.
void zelkPureVirtualCallInDestructor();
