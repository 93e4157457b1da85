#pragma once

#include <QList>
#include <QString>

// A message number of the message bus.
using VekMessageID = int;

// What the message centre needs of a listener.
class IVekMessageListener
{
public:
    virtual ~IVekMessageListener() = default;

    // True when the listener took the message.
    virtual bool handleMessage(VekMessageID id, const QString &message) = 0;
    virtual QList<VekMessageID> &messageIDList() = 0;
    virtual bool isEnabled() = 0;
    virtual QString listenerGuid() = 0;
    // Hands the message to the listener's own thread.
    virtual void postMessage(VekMessageID id, const QString &message) = 0;
};
