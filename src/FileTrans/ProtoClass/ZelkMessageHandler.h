#pragma once

#include "Compositive.pb.h"

#include <QSharedPointer>
#include <QtGlobal>

class IZelkEvents;

using ZelkEnvelopePtr = QSharedPointer<Zelk::CP_Message>;
using ZelkMessagePtr = QSharedPointer<google::protobuf::Message>;

// Knows where one message type sits in the envelope and which listener
// operation receives it. Called by the codec only.
class ZelkMessageHandler
{
public:
    virtual ~ZelkMessageHandler() = default;

    // Hands the typed message of the envelope (an empty one when the path is
    // absent) to its listener operation, with the payload where it takes one.
    virtual void dispatch(IZelkEvents *listener, qint64 context, const ZelkEnvelopePtr &envelope,
                          const char *data, int length) const = 0;
    // Copies the message into its place in the envelope. False, with the
    // envelope unchanged, when the message is not of this type's class.
    virtual bool pack(const ZelkEnvelopePtr &envelope, const ZelkMessagePtr &message) const = 0;
};
