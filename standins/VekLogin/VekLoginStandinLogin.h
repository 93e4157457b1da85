#pragma once

#include "Interfaces/VekLoginIntf.h"

class VekLoginStandinOption;

// The stand-in's login object. It has no sign-in window: login() signs in
// silently with the configured account, so the program runs unattended.
class VekLoginStandinLogin : public VekLoginIntf
{
    Q_OBJECT
public:
    explicit VekLoginStandinLogin(VekLoginStandinOption *option);

    void login() override;
    void relogin(const QString &account) override;
    void reconnect() override;
    void logout() override;
    void loginForCompanySwitch() override;
    int loginState() override;
    bool isLogin() override;

    // sigLoginFail code for an unreadable or malformed account.
    static constexpr int AccountErrorCode = -1;

private:
    void signIn();

    VekLoginStandinOption *m_option;
};
