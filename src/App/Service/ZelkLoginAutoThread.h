#pragma once

#include "Common/system/VekThread.h"

// Watches Internet reachability against the login state and asks the login
// library to reconnect when they disagree. Emits sigChecked after every run.
class ZelkLoginAutoThread : public VekThread
{
    Q_OBJECT
public:
    static ZelkLoginAutoThread *instance();

signals:
    void sigChecked();
    void sigCheckedNew();

protected:
    void doRun() override;

private:
    ZelkLoginAutoThread() = default;
    Q_DISABLE_COPY(ZelkLoginAutoThread)
};
