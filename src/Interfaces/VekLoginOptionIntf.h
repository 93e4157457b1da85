#pragma once

#include "Interfaces/USER_INFO.h"
#include "Interfaces/VekLoginOption.h"
#include "Interfaces/VekLoginRecord.h"

#include <QString>

// The option object of the login library (export getLoginOptionIntf),
// fetched on every use. The library owns it and everything it returns by
// pointer; a returned pointer is valid until the next call on the same thread.
class VekLoginOptionIntf
{
public:
    virtual QString lastUserName() = 0;
    virtual VekLoginOption loginOption(const QString &account) = 0;
    virtual VekLoginOption accountOption(const QString &loginCode) = 0;
    virtual VekLoginOption currentAccountOption() = 0;
    virtual void clearLogin() = 0;
    virtual USER_INFO *userInfo() = 0;
    // Copy the record at once, through VekLoginLibrary::copyCurrentUser.
    virtual VekLoginRecord *currentUser() = 0;
    virtual void setCurrentUser(const VekLoginRecord &record) = 0;
    virtual QString userIconPath() = 0;
    virtual void setAutoLogin(bool autoLogin) = 0;
    virtual void detach() = 0;
    // The caller exits with 774 afterwards, which signs in again.
    virtual void switchCompany(const QString &companyId) = 0;

protected:
    ~VekLoginOptionIntf() = default;
};
