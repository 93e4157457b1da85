#pragma once

#include "FileTrans/Connection/TCPConnection.h"
#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Records/ST_EmployeeInfoTansfer.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QUdpSocket>

class QTimer;
class ZelkUDPLoginClientEvents;

enum LoginTransferType { LoginTransferSignIn = 0, LoginTransferSignOut = 1 };

// Presence on the local network: announces the user by UDP broadcast,
// keeps the colleagues announced in the library-wide table and answers
// status look-ups from it. Lives on the GUI thread.
class UDPConnection : public QObject
{
    Q_OBJECT

public:
    // Smallest gap between two answers to newcomers.
    static constexpr int ReplyGapMs = 1000;

    static UDPConnection *getInstance();
    static UDPConnection *instance();
    static void releaseInstance();

    explicit UDPConnection(QObject *parent = nullptr);
    ~UDPConnection() override;

    void sndMsg(LoginTransferType type);
    bool GetEmployeeStatusAndIP(QList<ST_EmployeeInfo *> &colleagues);
    bool isBound() const { return m_socket->state() == QAbstractSocket::BoundState; }
    quint16 port() const { return m_port; }

signals:
    void sigUserUpdate(Connection_Type);
    void sigEmployeeStatusGet();

public slots:
    void processPendingDatagrams();
    void slotUserEnter();
    void slotUserLeft();
    void slotUserNew(ST_EmployeeInfoTansfer &employee);

private:
    Q_DISABLE_COPY(UDPConnection)

    QUdpSocket *m_socket = nullptr;
    quint16 m_port = 56789;
    ZelkUDPLoginClientEvents *m_events = nullptr;
    QList<ST_EmployeeInfo *> m_lastList;
    QElapsedTimer m_lastReply;
    QTimer *m_replyTimer = nullptr;
};
