#pragma once

#include "App/Update/ZelkNewVersionInfo.h"
#include "CommonFunc/ZelkThread.h"

// The start-up question to the update service: is a newer main program
// than the installed one (application folder + "/../Bin/Zelk.exe")
// offered? Fills info from the reply and writes the usage records of the
// start-up check. False without an installed main program (nothing is
// sent), on any failure, and when the offered version is not newer.
bool CheckUpdate(ZelkNewVersionInfo &info);

namespace ZelkVersionCheck {
// The request and its reading, shared by the start-up and the on-demand
// check. withErrorCode: a request error ends the check even when a body
// came (the start-up check); otherwise only an empty reply does.
bool queryMainProgram(ZelkNewVersionInfo &info, bool withErrorCode);
// The installed main program's file.
QString installedMainProgram();
} // namespace ZelkVersionCheck

// The start-up check in a thread of its own; one check per start.
class ZelkCheckVersionThread : public ZelkThread
{
    Q_OBJECT
public:
    ZelkCheckVersionThread() = default;
    ~ZelkCheckVersionThread() override { stopThread(); }

public slots:
    void run() override;

signals:
    void sigNeedUpdate(ZelkNewVersionInfo info);

private:
    Q_DISABLE_COPY(ZelkCheckVersionThread)
};
