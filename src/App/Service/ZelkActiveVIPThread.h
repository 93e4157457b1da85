#pragma once

#include "Common/system/VekThread.h"

// First step of the online-service sign-on chain: it only reports that it ran.
class ZelkActiveVIPThread : public VekThread
{
    Q_OBJECT
public:
    static ZelkActiveVIPThread *instance();

signals:
    void sigChecked();

protected:
    void doRun() override;

private:
    ZelkActiveVIPThread() = default;
    Q_DISABLE_COPY(ZelkActiveVIPThread)
};
