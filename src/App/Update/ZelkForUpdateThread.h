#pragma once

#include "App/Update/ZelkNewVersionInfo.h"
#include "Common/system/VekThread.h"

// The on-demand version question (about box, title bar): one check per
// start; sigCheckedNew when a newer main program is offered. Connect it
// queued.
class ZelkForUpdateThread : public VekThread
{
    Q_OBJECT
public:
    static ZelkForUpdateThread *instance();
    ~ZelkForUpdateThread() override;

    bool CheckUpdate(ZelkNewVersionInfo &info);

signals:
    void sigChecked(); // never emitted; kept for its connections
    void sigCheckedNew();

protected:
    void doRun() override;

private:
    ZelkForUpdateThread() = default;
    Q_DISABLE_COPY(ZelkForUpdateThread)
};
