#pragma once

#include "FileTrans/Records/ST_EmployeeInfoTansfer.h"
#include "FileTrans/Records/ZelkOrganizationLoad.h"

#include <QList>
#include <QMap>
#include <QSet>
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
    void clearEmployees()
    {
        m_employees.clear();
        m_lastLanAddresses.clear();
        m_movedOnLan.clear();
    }

    const QMap<QString, ST_EmployeeInfoTansfer> &employees() const { return m_employees; }

    // The addresses the server's last look-up answer gave for a colleague
    // (empty when it gave none); bounded like the local-network table.
    void setServerAddresses(const QString &employeeId, const QList<quint32> &addresses);
    void clearServerAddresses() { m_serverAddresses.clear(); }
    // Whether this IPv4 address is a trusted one of the colleague: the
    // server's last answer decides when it gave him addresses; otherwise
    // the local-network table, unless his entry there moved him to new
    // addresses (anyone on the network can announce a sign-out and a
    // sign-in in his name).
    bool isKnownAddress(const QString &employeeId, quint32 address) const;
    // The addresses to connect to: the server's last answer for him wins
    // over the local-network table.
    QList<quint32> preferredAddresses(const QString &employeeId) const;
    // Whether the colleague's local-network entry moved him to addresses
    // he was not known under before.
    bool hasMovedOnLan(const QString &employeeId) const { return m_movedOnLan.contains(employeeId); }
    // Most recent announcement last.
    QList<const ST_EmployeeInfoTansfer *> announcements() const;

    // The last delivered organisation tree; null before the first load.
    ST_OrganizationNode *organizationRoot() const { return m_organization ? m_organization->root() : nullptr; }
    QSharedPointer<ZelkOrganizationLoad> organization() const { return m_organization; }
    void setOrganization(const QSharedPointer<ZelkOrganizationLoad> &load) { m_organization = load; }
    // Whether the colleague is in the delivered organisation; false while
    // none has been delivered (a failed fetch qualifies nobody).
    bool isInOrganization(const QString &employeeId) const;

    ~ZelkFileTransferOptionIntf();

private:
    ZelkFileTransferOptionIntf() = default;
    Q_DISABLE_COPY(ZelkFileTransferOptionIntf)

    QMap<QString, ST_EmployeeInfoTansfer> m_employees;
    QMap<QString, QList<quint32>> m_serverAddresses;
    // The addresses each colleague was last announced under on the local
    // network (kept across his sign-out), and who moved since.
    QMap<QString, QList<quint32>> m_lastLanAddresses;
    QSet<QString> m_movedOnLan;
    QList<ST_EmployeeInfoTansfer *> m_list;
    QSharedPointer<ZelkOrganizationLoad> m_organization;
};
