#pragma once

#include "Common/system/VekThread.h"

// Signs the user on to the online-service site through the single-sign-on
// component and stores the user and company numbers the site returns (only
// those two fields of the login record, and "UserId" in the registry).
class ZelkMervoThread : public VekThread
{
    Q_OBJECT
public:
    static ZelkMervoThread *instance();
    // Asked below "onlineServiceSite" for the user and company numbers.
    static const char *const UserInfoPath;

signals:
    void sigChecked();

protected:
    void doRun() override;

private:
    ZelkMervoThread() = default;
    Q_DISABLE_COPY(ZelkMervoThread)
};
