#pragma once

#include "FileTrans/Organization/ST_EmployeeInfo.h"

#include "Commucate.pb.h"

#include <QList>
#include <QObject>
#include <QString>

class TCPConnection;

// The look-ups the server link answers: status and addresses of the
// colleagues a window shows, and the reminder asked for when one of them
// goes offline. The records stay the caller's; they are written when the
// answer comes.
class ZelkColleagueLookup : public QObject
{
    Q_OBJECT

public:
    explicit ZelkColleagueLookup(TCPConnection *link);

    // False at once while not signed in.
    bool GetEmployeeStatusAndIP(QList<ST_EmployeeInfo *> &colleagues);
    void GetEmployeeIP();
    void PushOfflineReminder_Request(const QString &employeeId);

    // Applies an address answer to the pending colleagues.
    static void applyIpResponse(const QList<ST_EmployeeInfo *> &pending, const ST_EmployeeInfo *localEntry,
                                const Zelk::IP_Response &response);
    static void applyStatus(ST_EmployeeInfo *colleague, Zelk::Status status);

public slots:
    void slotIpResponse(const Zelk::IP_Response &resp);
    void slotStatusResponse(const Zelk::Status_Response &resp);

signals:
    void sigEmployeeStatusGet();

private:
    Q_DISABLE_COPY(ZelkColleagueLookup)
    void sendIpRequest();

    TCPConnection *m_link = nullptr;
    QList<ST_EmployeeInfo *> m_pending;
    ST_EmployeeInfo *m_localEntry = nullptr;
};
