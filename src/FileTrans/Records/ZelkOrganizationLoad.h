#pragma once

#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Records/ST_OrganizationNode.h"

#include <QHash>
#include <QList>
#include <QString>

// Everything one organisation load built: the tree, its nodes and the
// employee records. Shared (QSharedPointer) by whoever still shows or asks
// about them; freed with the last holder, so a reload never leaves a
// window pointing into freed records.
class ZelkOrganizationLoad
{
public:
    ZelkOrganizationLoad();
    ~ZelkOrganizationLoad();

    // Never null: an empty head when the reply held no organisation.
    ST_OrganizationNode *root() const { return m_root; }
    void setRoot(ST_OrganizationNode *root) { m_root = root; }

    // True when the reply produced an organisation (employees were read).
    bool isParsed() const { return m_parsed; }
    void setParsed(bool parsed) { m_parsed = parsed; }

    // Every employee record of the load, in reply order.
    const QList<ST_EmployeeInfo *> &employees() const { return m_employees; }
    // The records by the organisation id they were filed under.
    QHash<QString, QList<ST_EmployeeInfo *>> &employeesByOrganization() { return m_byOrganization; }
    const QHash<QString, QList<ST_EmployeeInfo *>> &employeesByOrganization() const { return m_byOrganization; }

    // Allocations owned by this load.
    ST_OrganizationNode *newNode();
    ST_EmployeeInfo *newEmployee();

private:
    Q_DISABLE_COPY(ZelkOrganizationLoad)

    ST_OrganizationNode *m_root = nullptr;
    bool m_parsed = false;
    QList<ST_OrganizationNode *> m_nodes;
    QList<ST_EmployeeInfo *> m_employees;
    QHash<QString, QList<ST_EmployeeInfo *>> m_byOrganization;
};
