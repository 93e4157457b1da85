#pragma once

#include "FileTrans/ST_EmployeeInfoTansfer.h"
#include "FileTrans/ZelkOrganizationLoad.h"

#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>

// The library-wide record: colleagues announced on the local network and
// the organisation root. Touched from the GUI thread only.
class ZelkFileTransferOptionIntf
{
public:
    // Bound on announced colleagues kept, so a flood of invented ids cannot
    // grow the table without end.
    static constexpr int MaxEmployees = 4096;

    static ZelkFileTransferOptionIntf *instance();

    // Stores the colleague under his id (replacing an older entry) and moves
    // him to the end of the list. False when the table is full and he is new.
    bool addEmployee(const ST_EmployeeInfoTansfer &employee);
    // False when the id is not in the map; the list keeps its entry.
    bool removeEmployee(const QString &employeeId);
    bool containsEmployee(const QString &employeeId) const { return m_employees.contains(employeeId); }
    void clearEmployees() { m_employees.clear(); }

    const QMap<QString, ST_EmployeeInfoTansfer> &employees() const { return m_employees; }

    // The addresses the server's last look-up answer gave for a colleague
    // (empty when it gave none); bounded like the local-network table.
    void setServerAddresses(const QString &employeeId, const QList<quint32> &addresses);
    void clearServerAddresses() { m_serverAddresses.clear(); }
    // Whether the local-network table or the server's last answer lists
    // this IPv4 address for the colleague.
    bool isKnownAddress(const QString &employeeId, quint32 address) const;
    // Most recent announcement last.
    QList<const ST_EmployeeInfoTansfer *> announcements() const;

    // The last delivered organisation tree; null before the first load.
    ST_OrganizationNode *organizationRoot() const { return m_organization ? m_organization->root() : nullptr; }
    QSharedPointer<ZelkOrganizationLoad> organization() const { return m_organization; }
    void setOrganization(const QSharedPointer<ZelkOrganizationLoad> &load) { m_organization = load; }
    // Whether the colleague is in the delivered organisation; true while
    // none has been delivered, so nobody is judged against a missing tree.
    bool isInOrganization(const QString &employeeId) const;

    ~ZelkFileTransferOptionIntf();

private:
    ZelkFileTransferOptionIntf() = default;
    Q_DISABLE_COPY(ZelkFileTransferOptionIntf)

    QMap<QString, ST_EmployeeInfoTansfer> m_employees;
    QMap<QString, QList<quint32>> m_serverAddresses;
    QList<ST_EmployeeInfoTansfer *> m_list;
    QSharedPointer<ZelkOrganizationLoad> m_organization;
};
