#pragma once

#include "VekLoginStandinAccount.h"

#include <QList>
#include <QString>
#include <QStringList>

// The accounts the services know: the login stand-in's demo account and
// every account file given, in the login stand-in's format.
class WebAccounts
{
public:
    WebAccounts();
    bool addFile(const QString &path, QString *error);

    // Null when no account has this (non-empty) token.
    const VekLoginStandinAccount *byToken(const QString &token) const;
    // By login code or account name.
    const VekLoginStandinAccount *byLogin(const QString &login) const;
    static bool hasCompany(const VekLoginStandinAccount &account, const QString &customerId);

    // Every token and sign-on text: masked wherever they turn up in the log.
    QStringList secrets() const;

private:
    QList<VekLoginStandinAccount> m_accounts;
};
