#pragma once

#include "Interfaces/TvUserInfo.h"
#include "Interfaces/USER_REG_INFO.h"

#include <QObject>
#include <QString>

// The login object of the login library (export getLoginIntf). The library
// owns it and frees it in its release export.
class VekLoginIntf : public QObject
{
    Q_OBJECT
public:
    enum LoginState { NotSignedIn = 0, SigningIn = 1, Online = 2, Offline = 3 };

    explicit VekLoginIntf(QObject *parent = nullptr) : QObject(parent) {}

    // Shown by the user popups.
    QString firstText;

    // Returns when the sign-in has ended, done or cancelled.
    virtual void login() = 0;
    // Signs in again with that account; "" signs the current account in again.
    virtual void relogin(const QString &account) = 0;
    // Sign-in again after a network change.
    virtual void reconnect() = 0;
    virtual void logout() = 0;
    // As login, after a company switch.
    virtual void loginForCompanySwitch() = 0;
    // One of LoginState.
    virtual int loginState() = 0;
    virtual bool isLogin() = 0;

signals:
    void sigLogout();
    void sigLoginFail(int code);
    void sigLogining();
    void sigLoginSuccess(TvUserInfo loginUserInfo);
    void sigCancel();
    void sigOffline();
    void sigGetUserInfoSucess(QString AJson);
    void sigGetUserTGT(QString tgt);
    void sigLoadUserIconFail();
    void sigIconHadChage();
    void sigUpdateUserData(USER_REG_INFO info);
};
