#pragma once

#include "FileTrans/ProtoClass/ZelkMessageHandler.h"
#include "FileTrans/ProtoClass/ZelkMessageTraits.h"

// The handler of one message type; one static object per type lives in the
// registry.
template <Zelk::MSGType N>
class ZelkConcreteMsgHandler final : public ZelkMessageHandler
{
    using Traits = ZelkMessageTraits<N>;
    using Message = typename Traits::Message;

public:
    void dispatch(IZelkEvents *listener, qint64 context, const ZelkEnvelopePtr &envelope,
                  const char *data, int length) const override
    {
        if (!listener || !envelope)
            return;
        Traits::deliver(listener, context, Traits::get(*envelope), data, length);
    }

    bool pack(const ZelkEnvelopePtr &envelope, const ZelkMessagePtr &message) const override
    {
        // A message of another class would make the runtime's copy abort.
        if (!envelope || !message || message->GetDescriptor() != Message::descriptor())
            return false;
        Traits::place(*envelope)->CopyFrom(static_cast<const Message &>(*message));
        return true;
    }
};
