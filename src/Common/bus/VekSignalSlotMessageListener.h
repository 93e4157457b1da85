#pragma once

#include "Common/bus/VekAbstractMessageListener.h"

// A listener that hands every message on as a signal.
class VekSignalSlotMessageListener : public VekAbstractMessageListener
{
    Q_OBJECT

public:
    explicit VekSignalSlotMessageListener(QObject *parent = nullptr);

    bool handleMessage(VekMessageID id, const QString &message) override;

signals:
    void sigSendMessage(VekMessageID id, QString message);
};
