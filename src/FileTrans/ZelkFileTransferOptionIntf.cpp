/*
 * Keeps, for the whole process, what is known about colleagues' addresses and answers whether an
 * address or an id belongs to one. Local-network entries sit in a map for lookup and in a list
 * that preserves announcement order; addresses from the server have their own map. Address checks
 * consult both maps, while membership is checked against the loaded organisation.
 */
#include "FileTrans/ZelkFileTransferOptionIntf.h"

#include <algorithm>

ZelkFileTransferOptionIntf *ZelkFileTransferOptionIntf::instance()
{
    static ZelkFileTransferOptionIntf record;
    return &record;
}

ZelkFileTransferOptionIntf::~ZelkFileTransferOptionIntf()
{
    qDeleteAll(m_list);
}

bool ZelkFileTransferOptionIntf::addEmployee(const ST_EmployeeInfoTansfer &employee)
{
    // At the limit only new ids are refused; a known colleague can still update his entry.
    if (!m_employees.contains(employee.employeeId) && m_employees.size() >= MaxEmployees)
        return false;
    m_employees.insert(employee.employeeId, employee);
    // Removing the old entry and appending the new one keeps one entry per id and moves the latest
    // announcement to the end.
    for (int i = 0; i < m_list.size(); ++i) {
        if (m_list.at(i)->employeeId == employee.employeeId) {
            delete m_list.takeAt(i);
            break;
        }
    }
    // The list follows the map's bound: the oldest entries no longer in the
    // map go first.
    for (int i = 0; i < m_list.size() && m_list.size() >= MaxEmployees;) {
        // After a deletion the next entry slides into position i, so i advances only when an entry
        // is kept.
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
    // Only the map entry goes; announcements() still returns the colleague until addEmployee
    // replaces or trims his list entry.
    return m_employees.remove(employeeId) > 0;
}

QList<const ST_EmployeeInfoTansfer *> ZelkFileTransferOptionIntf::announcements() const
{
    QList<const ST_EmployeeInfoTansfer *> out;
    out.reserve(m_list.size());
    // The pointers are borrowed from m_list, and a later addEmployee may delete what they point
    // to.
    for (const ST_EmployeeInfoTansfer *e : m_list)
        out.append(e);
    return out;
}

void ZelkFileTransferOptionIntf::setServerAddresses(const QString &employeeId, const QList<quint32> &addresses)
{
    // An empty list means forget this colleague; otherwise the new addresses replace the old ones
    // and are not merged.
    if (addresses.isEmpty()) {
        m_serverAddresses.remove(employeeId);
        return;
    }
    if (!m_serverAddresses.contains(employeeId) && m_serverAddresses.size() >= MaxEmployees)
        return;
    m_serverAddresses.insert(employeeId, addresses);
}

bool ZelkFileTransferOptionIntf::isKnownAddress(const QString &employeeId, quint32 address) const
{
    const auto lan = m_employees.constFind(employeeId);
    if (lan != m_employees.constEnd() && lan->ipv4List.contains(address))
        return true;
    const auto server = m_serverAddresses.constFind(employeeId);
    return server != m_serverAddresses.constEnd() && server->contains(address);
}

bool ZelkFileTransferOptionIntf::isInOrganization(const QString &employeeId) const
{
    // Until an organisation has been parsed there is nothing to compare with, so every id is
    // accepted.
    if (!m_organization || !m_organization->isParsed())
        return true;
    const QList<ST_EmployeeInfo *> &all = m_organization->employees();
    return std::any_of(all.cbegin(), all.cend(),
                       [&employeeId](const ST_EmployeeInfo *e) { return e && e->employeeId == employeeId; });
}
