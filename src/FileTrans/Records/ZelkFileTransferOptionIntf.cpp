/*
 * Keeps what is known about colleagues' addresses, from local network announcements and from the
 * server, and answers which address belongs to whom. addEmployee feeds the map used for look-ups,
 * the ordered list behind announcements, and the memory of earlier addresses that decides who has
 * moved. Server answers sit in a table of their own and win over the local network wherever both
 * are consulted. There is no locking.
 */
#include "FileTrans/Records/ZelkFileTransferOptionIntf.h"

#include <algorithm>

ZelkFileTransferOptionIntf *ZelkFileTransferOptionIntf::instance()
{
    // Built on the first call and destroyed at program exit, which frees the list entries.
    static ZelkFileTransferOptionIntf record;
    return &record;
}

ZelkFileTransferOptionIntf::~ZelkFileTransferOptionIntf()
{
    qDeleteAll(m_list);
}

bool ZelkFileTransferOptionIntf::addEmployee(const ST_EmployeeInfoTansfer &employee)
{
    // Refused before anything is changed, so a full table leaves every container as it was. A
    // known id is still updated.
    if (!m_employees.contains(employee.employeeId) && m_employees.size() >= MaxEmployees)
        return false;
    // A colleague seen before who comes back under none of the addresses he
    // had is moved by this entry alone.
    const auto before = m_lastLanAddresses.constFind(employee.employeeId);
    // The comparison needs the previous addresses, so it has to come before they are overwritten
    // below. An id seen for the first time has nothing to compare with and is not marked.
    if (before != m_lastLanAddresses.constEnd()) {
        const bool overlap = std::any_of(employee.ipv4List.cbegin(), employee.ipv4List.cend(),
                                         [&before](quint32 a) { return before->contains(a); });
        if (!overlap)
            m_movedOnLan.insert(employee.employeeId);
        else
            m_movedOnLan.remove(employee.employeeId);
    }
    // This map has its own bound because it keeps ids that removeEmployee took out of m_employees.
    if (m_lastLanAddresses.contains(employee.employeeId) || m_lastLanAddresses.size() < MaxEmployees)
        m_lastLanAddresses.insert(employee.employeeId, employee.ipv4List);
    m_employees.insert(employee.employeeId, employee);
    for (int i = 0; i < m_list.size(); ++i) {
        if (m_list.at(i)->employeeId == employee.employeeId) {
            // Frees the old entry, so a pointer taken earlier from announcements() must not be
            // used after this call.
            delete m_list.takeAt(i);
            break;
        }
    }
    // The list follows the map's bound: the oldest entries no longer in the
    // map go first.
    for (int i = 0; i < m_list.size() && m_list.size() >= MaxEmployees;) {
        // Removing an entry moves the next one into place i, so i only advances past entries that
        // stay.
        if (!m_employees.contains(m_list.at(i)->employeeId))
            delete m_list.takeAt(i);
        else
            ++i;
    }
    m_list.append(new ST_EmployeeInfoTansfer(employee));
    return true;
}

bool ZelkFileTransferOptionIntf::removeEmployee(const QString &employeeId)
{
    // The remembered addresses and the moved mark stay too, so a later sign-in can still be
    // compared with them.
    return m_employees.remove(employeeId) > 0;
}

QList<const ST_EmployeeInfoTansfer *> ZelkFileTransferOptionIntf::announcements() const
{
    QList<const ST_EmployeeInfoTansfer *> out;
    out.reserve(m_list.size());
    for (const ST_EmployeeInfoTansfer *e : m_list)
        out.append(e);
    return out;
}

void ZelkFileTransferOptionIntf::setServerAddresses(const QString &employeeId, const QList<quint32> &addresses)
{
    if (addresses.isEmpty()) {
        m_serverAddresses.remove(employeeId);
        return;
    }
    // A new id is dropped silently when the table is full; one already there is still updated.
    if (!m_serverAddresses.contains(employeeId) && m_serverAddresses.size() >= MaxEmployees)
        return;
    m_serverAddresses.insert(employeeId, addresses);
}

bool ZelkFileTransferOptionIntf::isKnownAddress(const QString &employeeId, quint32 address) const
{
    const auto server = m_serverAddresses.constFind(employeeId);
    // An entry here is never empty, since setServerAddresses removes it instead, so finding one is
    // enough to decide.
    if (server != m_serverAddresses.constEnd())
        return server->contains(address);
    const auto lan = m_employees.constFind(employeeId);
    return lan != m_employees.constEnd() && !m_movedOnLan.contains(employeeId) && lan->ipv4List.contains(address);
}

QList<quint32> ZelkFileTransferOptionIntf::preferredAddresses(const QString &employeeId) const
{
    const auto server = m_serverAddresses.constFind(employeeId);
    if (server != m_serverAddresses.constEnd())
        return *server;
    // The moved mark plays no part here, unlike in isKnownAddress. An unknown id gives the list of
    // a default-constructed entry.
    return m_employees.value(employeeId).ipv4List;
}

bool ZelkFileTransferOptionIntf::isInOrganization(const QString &employeeId) const
{
    // Without an organisation nobody qualifies: the user is asked.
    if (!m_organization || !m_organization->isParsed())
        return false;
    const QList<ST_EmployeeInfo *> &all = m_organization->employees();
    return std::any_of(all.cbegin(), all.cend(),
                       [&employeeId](const ST_EmployeeInfo *e) { return e && e->employeeId == employeeId; });
}
