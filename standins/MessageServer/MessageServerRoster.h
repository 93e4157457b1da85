#pragma once

#include <QHash>
#include <QSet>
#include <QString>

// Who may sign in for which company: each company's organisation reply
// (the web service's "success" / "rightBackJson.employeeList[].employeeId").
// Without any roster everyone may sign in.
class MessageServerRoster
{
public:
    // Reads one company's reply. False with a message for a file that cannot
    // be read or is not a successful reply with a non-empty employee list.
    bool load(const QString &company, const QString &path, QString *error);

    bool isEmpty() const { return m_employees.isEmpty(); }
    bool knowsCompany(const QString &company) const { return m_employees.contains(company); }
    bool allows(const QString &company, const QString &employeeId) const;

private:
    QHash<QString, QSet<QString>> m_employees;
};
