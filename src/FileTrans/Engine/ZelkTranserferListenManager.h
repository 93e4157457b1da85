#pragma once

#include "FileTrans/Records/ST_EmployeeInfo.h"

#include "FileP2P.pb.h"

#include <QObject>

#include <QPointer>

class ZelkRelayConnection;
class TCPServiceClientBasic;
class ZelkReceiveJob;

// Stands for one incoming transfer on the receiving side and owns its
// reception (ZelkReceiveJob); whoever shows the offer (the receive window,
// a test agent) takes the job from sigReceiveJob. The direct form waits for
// the offer on its receiving connection, which owns the manager; the relay
// form takes an offer that came through the server connection, from the
// colleague the server named.
class ZelkTranserferListenManager : public QObject
{
    Q_OBJECT

public:
    explicit ZelkTranserferListenManager(TCPServiceClientBasic *connection, QObject *parent = nullptr);
    // Relay form; the listen service hands it the offer (slotRecieveFile)
    // once it has connected the manager's signals.
    ZelkTranserferListenManager(ZelkRelayConnection *relay, const QString &senderId, QObject *parent = nullptr);
    ~ZelkTranserferListenManager() override;

    ZelkReceiveJob *job() const { return m_job; }
    // The sending colleague; a default record before the offer.
    ST_EmployeeInfo senderInfo() const;
    // Relay form: the employee id the server named for the offer.
    QString senderId() const { return m_senderId; }
    bool isDirect() const { return m_direct == 1; }

    // The reception is over and its owner closed it: the manager asks to be
    // removed (after the calling emission has returned).
    void retire();

public slots:
    void slotRecieveFile(const Zelk::p2p_SendFile_Request &offer);

signals:
    void sigRemoveServerListen(ZelkTranserferListenManager *manager);
    void sigReceiveJob(ZelkReceiveJob *job);
    // The offer was refused on its face: what the receiving user is told.
    void sigOfferNotTaken(const QString &text);

private:
    Q_DISABLE_COPY(ZelkTranserferListenManager)

    TCPServiceClientBasic *m_connection = nullptr;
    QPointer<ZelkRelayConnection> m_relay;
    ZelkReceiveJob *m_job = nullptr;
    QString m_senderId;
    int m_direct = 1;
    bool m_retired = false;
};
