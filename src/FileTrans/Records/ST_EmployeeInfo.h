#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// A colleague as the windows and the engine see him. Created on the heap by
// the organisation fetch; the connections write look-up answers into it.
struct ST_EmployeeInfo
{
    int empId = 0;
    QString organizationName;
    QString organizationId = QStringLiteral("");
    QString employeeId = QStringLiteral("");
    QString realName = QStringLiteral("");
    QString mobilePhone = QStringLiteral("");
    QList<quint32> ipv4List;
    quint32 lastIpv4 = 0;
    quint32 internetIp = 0;
    // 0 online in the same network, 1 online elsewhere, 2 offline.
    int status = 2;
    // 2 asked and not answered, 1 reported online elsewhere; a mark of 0
    // is left alone by the server's answer.
    int statusMark = 2;
    int sendResult = -1;
    bool attached = false;
};
