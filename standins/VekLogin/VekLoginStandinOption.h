#pragma once

#include "Interfaces/VekLoginOptionIntf.h"
#include "VekLoginStandinAccount.h"

#include <QMutex>
#include <QString>

#include <atomic>

// The stand-in's option object and the state of the sign-in it reports.
// Called from any thread: everything is kept under one lock, and records
// handed out by pointer are per-thread copies, fresh on every call.
class VekLoginStandinOption : public VekLoginOptionIntf
{
public:
    static VekLoginStandinOption *instance();

    QString lastUserName() override;
    VekLoginOption loginOption(const QString &account) override;
    VekLoginOption accountOption(const QString &loginCode) override;
    VekLoginOption currentAccountOption() override;
    void clearLogin() override;
    USER_INFO *userInfo() override;
    VekLoginRecord *currentUser() override;
    void setCurrentUser(const VekLoginRecord &record) override;
    QString userIconPath() override;
    void setAutoLogin(bool autoLogin) override;
    void detach() override;
    void switchCompany(const QString &companyId) override;

    // Used by the login object.
    int state() const { return m_state.load(); }
    void setSigningIn();
    void signedIn(const VekLoginStandinAccount &account, int state);
    void signedOut();
    // The company chosen by switchCompany, empty before.
    QString chosenCompany() const;

private:
    VekLoginStandinOption() = default;
    VekLoginOption optionFor(const VekLoginStandinAccount &account) const;
    // The account of the last sign-in, else the configured one.
    VekLoginStandinAccount knownAccount() const;

    mutable QMutex m_lock;
    std::atomic<int> m_state{0};
    VekLoginRecord m_record;
    VekLoginStandinAccount m_account;
    bool m_hasAccount = false;
    bool m_cleared = false;
    bool m_autoLoginSet = false;
    bool m_autoLogin = false;
    QString m_chosenCompany;
};
