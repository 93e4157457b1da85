#pragma once

#include "Common/bus/VekAbstractMessageListener.h"

class VekNamedPipeSender;

// Stands in the centre for a listener of another module: it has that
// listener's id and numbers and writes each message into its pipe.
class VekOutProcessListenerAgent : public VekAbstractMessageListener
{
    Q_OBJECT

public:
    explicit VekOutProcessListenerAgent(QObject *parent = nullptr);

    void connectPipe(const QString &pipeName);
    // False when no pipe is connected or the frame could not be written.
    bool handleMessage(VekMessageID id, const QString &message) override;

private:
    VekNamedPipeSender *m_sender = nullptr;
};
