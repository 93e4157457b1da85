#pragma once

#include "FileTrans/Records/ST_EmployeeInfo.h"

#include "Commucate.pb.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class TCPConnection;
class ZelkOrganizationLoad;

// The loads whose records an asker hands over.
using ZelkOrganizationHolders = QList<QSharedPointer<ZelkOrganizationLoad>>;

// The look-ups the server link answers: status and addresses of the
// colleagues a window shows, and the reminder asked for when one of them
// goes offline. The records are written when the answer comes, which may be
// after the asker reloaded the organisation or closed, or after another
// window asked: the look-up holds the loads the records belong to until
// their answer has come and the next ask is made (at most a few unanswered
// asks are kept).
class ZelkColleagueLookup : public QObject
{
    Q_OBJECT

public:
    explicit ZelkColleagueLookup(TCPConnection *link);

    // False at once while not signed in. holders are the loads that own the
    // records; records from no load must outlive their answer and the next
    // ask.
    bool GetEmployeeStatusAndIP(QList<ST_EmployeeInfo *> &colleagues, const ZelkOrganizationHolders &holders);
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

    // An ask the server has not answered yet.
    struct Ask
    {
        QStringList ids;
        QList<ST_EmployeeInfo *> records;
        ZelkOrganizationHolders holders;
        ST_EmployeeInfo *localEntry = nullptr;
    };
    // A server that drops an ask never answers it: the oldest go.
    static constexpr int MaxUnanswered = 8;

    TCPConnection *m_link = nullptr;
    QList<ST_EmployeeInfo *> m_pending;
    ZelkOrganizationHolders m_pendingLoads;
    ST_EmployeeInfo *m_localEntry = nullptr;
    QList<Ask> m_unanswered; // oldest first
};
