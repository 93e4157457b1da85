#pragma once

#include <QSqlDatabase>
#include <QString>

class ZelkNotification;

// The per-user store of shown notifications: Notification.db (SQLite) in
// the application-data folder + the employee id. One connection per
// employee id, kept open for the rest of the run; a connection belongs to
// the thread that opened it (the GUI thread). An id that is not a plain
// folder name (letters, digits, "_" and "-") opens nothing.
class ZelkNotificDBManage
{
public:
    explicit ZelkNotificDBManage(const QString &employeeId);

    bool isOpen() const { return m_db.isOpen(); }
    // False when the row cannot be added (a duplicate id, no store).
    bool Insert(const ZelkNotification &notification);

    static bool isValidEmployeeId(const QString &employeeId);
    static QString connectionName(const QString &employeeId);

private:
    QSqlDatabase m_db;
};
