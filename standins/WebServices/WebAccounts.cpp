#include "WebAccounts.h"

WebAccounts::WebAccounts()
{
    m_accounts.append(VekLoginStandinAccount::demo());
}

bool WebAccounts::addFile(const QString &path, QString *error)
{
    VekLoginStandinAccount account;
    if (!VekLoginStandinAccount::loadFile(path, &account, error))
        return false;
    m_accounts.append(account);
    return true;
}

const VekLoginStandinAccount *WebAccounts::byToken(const QString &token) const
{
    if (token.isEmpty())
        return nullptr;
    for (const auto &a : m_accounts) {
        if (a.token == token)
            return &a;
    }
    return nullptr;
}

const VekLoginStandinAccount *WebAccounts::byLogin(const QString &login) const
{
    if (login.isEmpty())
        return nullptr;
    for (const auto &a : m_accounts) {
        if (a.loginCode == login || a.account == login)
            return &a;
    }
    return nullptr;
}

bool WebAccounts::hasCompany(const VekLoginStandinAccount &account, const QString &customerId)
{
    if (customerId.isEmpty())
        return false;
    for (const auto &c : account.companies) {
        if (c.id == customerId)
            return true;
    }
    return false;
}

QStringList WebAccounts::secrets() const
{
    QStringList out;
    for (const auto &a : m_accounts) {
        if (!a.token.isEmpty())
            out << a.token;
        if (!a.signOnText.isEmpty())
            out << a.signOnText;
    }
    return out;
}
