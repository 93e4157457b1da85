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
// asks are kept). Each ask has a number, and each answer says which ask it
// was applied to, so an asker acts on its own answer only. Asks belong to
// the link they went out on: when it is lost, no answer ever comes for
// them, and they are forgotten.
class ZelkColleagueLookup : public QObject
{
    Q_OBJECT

public:
    explicit ZelkColleagueLookup(TCPConnection *link);

    // The ask's number (never 0), or 0 at once while not signed in. holders
    // are the loads that own the records; records from no load must outlive
    // their answer and the next ask.
    quint64 GetEmployeeStatusAndIP(QList<ST_EmployeeInfo *> &colleagues, const ZelkOrganizationHolders &holders);
    void GetEmployeeIP();
    void PushOfflineReminder_Request(const QString &employeeId);
    // The link the asks went out on is gone: a later answer is to an ask
    // of the next link.
    void linkLost();

    // Applies an address answer to the pending colleagues.
    static void applyIpResponse(const QList<ST_EmployeeInfo *> &pending, const ST_EmployeeInfo *localEntry,
                                const Zelk::IP_Response &response);
    static void applyStatus(ST_EmployeeInfo *colleague, Zelk::Status status);

public slots:
    void slotIpResponse(const Zelk::IP_Response &resp);
    void slotStatusResponse(const Zelk::Status_Response &resp);

signals:
    // Records were written: by the answer to the ask numbered ask, or, with
    // 0, by a status push or an answer that fits no ask.
    void sigEmployeeStatusGet(quint64 ask);

private:
    Q_DISABLE_COPY(ZelkColleagueLookup)
    quint64 sendIpRequest();

    // An ask the server has not answered yet.
    struct Ask
    {
        quint64 number = 0;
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
    quint64 m_lastAsk = 0;
};
