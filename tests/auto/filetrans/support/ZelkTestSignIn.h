#pragma once

#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "Interfaces/VekLoginRecord.h"

#include <QString>

// Makes the login stand-in's current user the given one, as the peer
// connections read it: cloud id "G-<id>", company "C1". False without the
// stand-in beside the test program.
inline bool zelkTestSignIn(const QString &employeeId, const QString &name, const QString &loginCode)
{
    VekLoginOptionIntf *option = VekLoginLibrary::loginOptionIntf();
    if (!option)
        return false;
    VekLoginRecord record;
    record.employeeId = employeeId;
    record.cloudAccountId = "G-" + employeeId;
    record.companyId = "C1";
    record.loginCode = loginCode;
    record.userName = name;
    option->setCurrentUser(record);
    return true;
}
