#pragma once

#include "Common/system/VekThread.h"

// Asks the file-transfer plug-in whether the user was signed in elsewhere.
// Without the plug-in a run ends without any signal.
class ZelkTCPLoginThread : public VekThread
{
    Q_OBJECT
public:
    static ZelkTCPLoginThread *instance();

signals:
    void sigChecked();
    void sigCheckedKickOut();

protected:
    void doRun() override;

private:
    ZelkTCPLoginThread() = default;
    Q_DISABLE_COPY(ZelkTCPLoginThread)
};
