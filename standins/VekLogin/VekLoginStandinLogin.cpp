#include "VekLoginStandinLogin.h"

#include "VekLoginStandinAccount.h"
#include "VekLoginStandinOption.h"

#include <QDebug>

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
    signIn();
}

void VekLoginStandinLogin::relogin(const QString &account)
{
    Q_UNUSED(account)
    signIn();
}

void VekLoginStandinLogin::reconnect()
{
    if (isLogin())
        signIn();
}

void VekLoginStandinLogin::logout()
{
    m_option->signedOut();
    emit sigLogout();
}

void VekLoginStandinLogin::loginForCompanySwitch()
{
    signIn();
}

int VekLoginStandinLogin::loginState()
{
    return m_option->state();
}

bool VekLoginStandinLogin::isLogin()
{
    const int state = m_option->state();
    return state == Online || state == Offline;
}
