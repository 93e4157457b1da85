/*
 * Allocates the nodes and employee records of one load and frees them through its two lists,
 * whatever shape the tree has.
 */
#include "FileTrans/Records/ZelkOrganizationLoad.h"

ZelkOrganizationLoad::ZelkOrganizationLoad()
{
    m_root = newNode();
}

ZelkOrganizationLoad::~ZelkOrganizationLoad()
{
    qDeleteAll(m_nodes);
    qDeleteAll(m_employees);
}

ST_OrganizationNode *ZelkOrganizationLoad::newNode()
{
    m_nodes.append(new ST_OrganizationNode);
    return m_nodes.last();
}

ST_EmployeeInfo *ZelkOrganizationLoad::newEmployee()
{
    m_employees.append(new ST_EmployeeInfo);
    return m_employees.last();
}
