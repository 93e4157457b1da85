#pragma once

#include "Common/pipe/VekNamedPipeListener.h"

class IVekMessageListener;

// The pipe of a listener outside the centre module: every frame goes to the
// listener's handleMessage in the thread of this object.
class VekMessagePipeListener : public VekNamedPipeListener
{
    Q_OBJECT

public:
    explicit VekMessagePipeListener(QObject *parent = nullptr);

    void setListener(IVekMessageListener *listener) { m_listener = listener; }

public slots:
    void slotRecievePipeMsg(int nMsg, QString strMsgData);

private:
    IVekMessageListener *m_listener = nullptr;
};
