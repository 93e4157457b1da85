#pragma once

#include <cwchar>

// The desktop platform's message client, a plug-in ("lempclient.dll" mapped)
// with two C exports: createLempClient gives an object (null on failure),
// releaseLempClient ends it. Events reach the subscriber on the thread
// that subscribed, from that thread's event loop.

// Receiver of the client's events: the dispatch id and its arguments as
// texts (a number as its decimal text), valid during the call only.
class LempClientEvents
{
public:
    virtual void onLempEvent(int dispatchId, int argumentCount, const wchar_t *const *arguments) = 0;

protected:
    ~LempClientEvents() = default;
};

class LempClientIntf
{
public:
    static constexpr const char *CreateExport = "createLempClient";
    static constexpr const char *ReleaseExport = "releaseLempClient";

    // Subscribes the receiver; false when the client refuses.
    virtual bool advise(LempClientEvents *events) = 0;
    virtual void unadvise() = 0;
    // Ends the client's connection to the platform; false on failure.
    virtual bool close() = 0;

protected:
    ~LempClientIntf() = default;
};

extern "C" {
typedef LempClientIntf *(*CreateLempClient)();
typedef void (*ReleaseLempClient)(LempClientIntf *client);
}
