#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// A user's identity as it travels in sign-in and presence messages.
struct ST_EmployeeInfoTansfer
{
    QString employeeId = QStringLiteral("");
    QString customerId = QStringLiteral("");
    QString loginCode = QStringLiteral("");
    QString cloudId = QStringLiteral("");
    QString realName;
    QList<quint32> ipv4List;
};
