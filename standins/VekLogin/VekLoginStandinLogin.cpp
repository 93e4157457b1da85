#include "VekLoginStandinLogin.h"
#include "VekLoginStandinCallLog.h"

#include "VekLoginStandinAccount.h"
#include "VekLoginStandinOption.h"

#include <QDebug>
#include <QThread>

VekLoginStandinLogin::VekLoginStandinLogin(VekLoginStandinOption *option)
    : m_option(option)
{
    qRegisterMetaType<TvUserInfo>("TvUserInfo");
    qRegisterMetaType<USER_REG_INFO>("USER_REG_INFO");
}

void VekLoginStandinLogin::signIn()
{
    m_option->setSigningIn();
    emit sigLogining();
    // A user signing in takes a while; the call returns when it has ended.
    if (const int delay = VekLoginStandinCallLog::loginDelayMs())
        QThread::msleep(ulong(delay));

    VekLoginStandinAccount account;
    QString error;
    if (!VekLoginStandinAccount::load(&account, &error)) {
        qWarning().noquote() << "VekLogin stand-in:" << error;
        m_option->signedOut();
        emit sigLoginFail(AccountErrorCode);
        return;
    }
    const QString chosen = m_option->chosenCompany();
    if (!chosen.isEmpty())
        account.companyId = chosen;

    switch (account.result) {
    case VekLoginStandinAccount::Result::Fail:
        m_option->signedOut();
        emit sigLoginFail(account.failCode);
        return;
    case VekLoginStandinAccount::Result::Cancel:
        m_option->signedOut();
        emit sigCancel();
        return;
    case VekLoginStandinAccount::Result::Offline:
    case VekLoginStandinAccount::Result::Online:
        break;
    }
    const bool offline = account.result == VekLoginStandinAccount::Result::Offline;
    firstText = account.firstText;
    m_option->signedIn(account, offline ? Offline : Online);
    emit sigLoginSuccess(account.userInfo());
    if (offline)
        emit sigOffline();
}

void VekLoginStandinLogin::login()
{
    VekLoginStandinCallLog::record("login");
    signIn();
}

void VekLoginStandinLogin::relogin(const QString &account)
{
    VekLoginStandinCallLog::record("relogin");
    Q_UNUSED(account)
    signIn();
}

void VekLoginStandinLogin::reconnect()
{
    VekLoginStandinCallLog::record("reconnect");
    if (isLogin())
        signIn();
}

void VekLoginStandinLogin::logout()
{
    VekLoginStandinCallLog::record("logout");
    m_option->signedOut();
    emit sigLogout();
}

void VekLoginStandinLogin::loginForCompanySwitch()
{
    VekLoginStandinCallLog::record("loginForCompanySwitch");
    signIn();
}

int VekLoginStandinLogin::loginState()
{
    VekLoginStandinCallLog::record("loginState");
    return m_option->state();
}

bool VekLoginStandinLogin::isLogin()
{
    VekLoginStandinCallLog::record("isLogin");
    const int state = m_option->state();
    return state == Online || state == Offline;
}
