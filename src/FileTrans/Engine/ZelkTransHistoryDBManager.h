#pragma once

#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Records/ST_TransHistoryInfo.h"
#include "FileTrans/Records/ZelkTransFileInfo.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QString>

// Access to the local transfer history "FileTrans.db". A small value object:
// callers create one on the stack for each use. Every thread gets its own
// connection to the file (a connection must never be shared between
// threads); the connection of a thread other than the application's goes
// when that thread ends.
class ZelkTransHistoryDBManager
{
public:
    explicit ZelkTransHistoryDBManager(const QString &connectionName = QString());

    // The file the history lives in: the data directory + "/FileTrans.db".
    static QString databasePath();

    void CreateDB();
    int InsertEmployeeInfo(const ST_EmployeeInfo *employee, bool update);
    int QueryEmployeeInfoByEmpId(ST_EmployeeInfo &employee);
    int InsertTransHistory(int empId, const QDateTime &createTime, const QString &transType,
                           const QString &description);
    int InsertTransFiles(int transId, const QMap<QString, ZelkTransFileInfo> &files);
    // One transfer in one transaction: the peer's row (found or added), the
    // history row and its file rows. The history row's id, 0 on failure.
    int recordTransfer(const ST_EmployeeInfo *peer, const QString &transType, const QString &description,
                       const QMap<QString, ZelkTransFileInfo> &files);
    int QueryEmployeeInfo(QList<ST_EmployeeInfo> &out);
    int QueryTransHistory(int empId, QList<ST_TransHistoryInfo> &out);
    int QueryTransFiles(int empId, QMap<int, QList<ZelkTransFileInfo>> &out);

    QSqlDatabase database() const { return m_db; }

private:
    static QString localUserId();

    QSqlDatabase m_db;
};
