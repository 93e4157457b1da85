#pragma once

#include <QList>
#include <QSharedPointer>
#include <QUrl>

struct ST_EmployeeInfo;
class ZelkGetOrganizationThread;
class ZelkOrganizationLoad;

// What the transfer windows ask of the module that opened them; the module
// object implements it, so no window reaches above its floor.
class ZelkTransModuleActions
{
public:
    // The organisation fetch the recipient chooser listens to; null without one.
    virtual ZelkGetOrganizationThread *organizationThread() const = 0;
    // Files dropped on a colleague: a new send window sends them to him at
    // once; an open window only takes the files. holder: the organisation
    // load the record belongs to (kept alive through a reload).
    virtual void sendFilesToEmployee(ST_EmployeeInfo *employee, const QList<QUrl> &urls,
                                     const QSharedPointer<ZelkOrganizationLoad> &holder = {}) = 0;

protected:
    ~ZelkTransModuleActions() = default;
};
