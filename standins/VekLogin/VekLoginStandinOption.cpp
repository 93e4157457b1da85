#include "VekLoginStandinOption.h"
#include "VekLoginStandinCallLog.h"

#include "Interfaces/VekLoginIntf.h"

#include <QDebug>
#include <QMutexLocker>

VekLoginStandinOption *VekLoginStandinOption::instance()
{
    static VekLoginStandinOption option;
    return &option;
}

VekLoginStandinAccount VekLoginStandinOption::knownAccount() const
{
    {
        QMutexLocker locker(&m_lock);
        if (m_hasAccount)
            return m_account;
    }
    VekLoginStandinAccount account;
    QString error;
    if (!VekLoginStandinAccount::load(&account, &error))
        return VekLoginStandinAccount();
    return account;
}

VekLoginOption VekLoginStandinOption::optionFor(const VekLoginStandinAccount &account) const
{
    VekLoginOption option;
    option.account = account.account;
    option.autoLogin = m_autoLoginSet ? m_autoLogin : account.autoLogin;
    if (m_cleared)
        option.autoLogin = false;
    option.companies = account.companies;
    option.companyId = account.companyId;
    option.companyName = account.company().name;
    return option;
}

QString VekLoginStandinOption::lastUserName()
{
    VekLoginStandinCallLog::record("lastUserName");
    const VekLoginStandinAccount account = knownAccount();
    QMutexLocker locker(&m_lock);
    return m_cleared ? QString() : account.account;
}

VekLoginOption VekLoginStandinOption::loginOption(const QString &account)
{
    VekLoginStandinCallLog::record("loginOption");
    const VekLoginStandinAccount known = knownAccount();
    QMutexLocker locker(&m_lock);
    if (account.isEmpty() || account != known.account)
        return VekLoginOption();
    return optionFor(known);
}

VekLoginOption VekLoginStandinOption::accountOption(const QString &loginCode)
{
    VekLoginStandinCallLog::record("accountOption");
    const VekLoginStandinAccount known = knownAccount();
    QMutexLocker locker(&m_lock);
    if (loginCode.isEmpty() || loginCode != known.loginCode)
        return VekLoginOption();
    return optionFor(known);
}

VekLoginOption VekLoginStandinOption::currentAccountOption()
{
    VekLoginStandinCallLog::record("currentAccountOption");
    QMutexLocker locker(&m_lock);
    if (!m_hasAccount)
        return VekLoginOption();
    return optionFor(m_account);
}

void VekLoginStandinOption::clearLogin()
{
    VekLoginStandinCallLog::record("clearLogin");
    QMutexLocker locker(&m_lock);
    m_cleared = true;
}

USER_INFO *VekLoginStandinOption::userInfo()
{
    VekLoginStandinCallLog::record("userInfo");
    thread_local USER_INFO info;
    QMutexLocker locker(&m_lock);
    info = USER_INFO();
    if (m_state.load() == VekLoginIntf::Online || m_state.load() == VekLoginIntf::Offline)
        info.userId = m_account.userId;
    return &info;
}

VekLoginRecord *VekLoginStandinOption::currentUser()
{
    VekLoginStandinCallLog::record("currentUser");
    thread_local VekLoginRecord record;
    QMutexLocker locker(&m_lock);
    record = m_record;
    return &record;
}

void VekLoginStandinOption::setCurrentUser(const VekLoginRecord &record)
{
    VekLoginStandinCallLog::record("setCurrentUser");
    QMutexLocker locker(&m_lock);
    m_record = record;
}

QString VekLoginStandinOption::userIconPath()
{
    VekLoginStandinCallLog::record("userIconPath");
    QMutexLocker locker(&m_lock);
    return m_record.avatarFile;
}

void VekLoginStandinOption::setAutoLogin(bool autoLogin)
{
    VekLoginStandinCallLog::record("setAutoLogin");
    QMutexLocker locker(&m_lock);
    m_autoLoginSet = true;
    m_autoLogin = autoLogin;
    if (autoLogin)
        m_cleared = false;
}

void VekLoginStandinOption::detach()
{
    VekLoginStandinCallLog::record("detach");
}

void VekLoginStandinOption::switchCompany(const QString &companyId)
{
    VekLoginStandinCallLog::record("switchCompany");
    QMutexLocker locker(&m_lock);
    bool known = false;
    for (const auto &c : m_account.companies)
        known = known || (!c.id.isEmpty() && c.id == companyId);
    if (!m_hasAccount || !known) {
        qWarning() << "VekLogin stand-in: no company" << companyId << "to switch to";
        return;
    }
    m_chosenCompany = companyId;
    // Signed out until the program signs in again for the new company.
    m_record = VekLoginRecord();
    m_state.store(VekLoginIntf::NotSignedIn);
}

void VekLoginStandinOption::setSigningIn()
{
    m_state.store(VekLoginIntf::SigningIn);
}

void VekLoginStandinOption::signedIn(const VekLoginStandinAccount &account, int state)
{
    QMutexLocker locker(&m_lock);
    m_account = account;
    m_hasAccount = true;
    m_cleared = false;
    m_record = account.record();
    m_state.store(state);
}

void VekLoginStandinOption::signedOut()
{
    QMutexLocker locker(&m_lock);
    m_record = VekLoginRecord();
    m_state.store(VekLoginIntf::NotSignedIn);
}

QString VekLoginStandinOption::chosenCompany() const
{
    QMutexLocker locker(&m_lock);
    return m_chosenCompany;
}
