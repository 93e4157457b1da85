#pragma once

#include "FileTrans/Records/ST_EmployeeInfo.h"

#include <QList>
#include <QMetaType>
#include <QString>

// One organisation of the tree. Every list of nodes starts with a head node
// and continues through next; the nodes and the employees they list belong
// to the ZelkOrganizationLoad that built them.
struct ST_OrganizationNode
{
    QString id = QStringLiteral("");
    QString text = QStringLiteral("");
    QList<ST_EmployeeInfo *> employees;
    ST_OrganizationNode *children = nullptr;
    ST_OrganizationNode *next = nullptr;
};

Q_DECLARE_METATYPE(ST_OrganizationNode *)
