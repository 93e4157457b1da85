#pragma once

#include <QDateTime>
#include <QString>

// One row of the transfer history as the queries return it.
struct ST_TransHistoryInfo
{
    int transId = 0;
    int empId = 0;
    QDateTime createTime = QDateTime::fromTime_t(1);
    QString transType = QStringLiteral("");
    QString description = QStringLiteral("");
};
