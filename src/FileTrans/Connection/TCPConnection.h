#pragma once

#include "FileTrans/Connection/TCPServiceClientBasic.h"
#include "FileTrans/ProtoClass/ZelkFrameReader.h"
#include "FileTrans/ProtoClass/ZelkMessageHandler.h"
#include "FileTrans/ST_EmployeeInfo.h"
#include "FileTrans/ST_EmployeeInfoTansfer.h"

#include "Commucate.pb.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QList>
#include <QPointer>
#include <QTcpSocket>

class QTimer;
class ZelkFileTransfer;
class ZelkTCPLoginClientEvents;

// Kinds of change a connection reports with sigUserUpdate; 0: a colleague
// appeared on the local network.
using Connection_Type = int;

// The client's one link to the message server: verification, sign-in,
// keep-alive, reconnection, kick-out and sign-out, the address and status
// look-ups and the pushed notices. Every frame after the server's first is
// enciphered. Lives on the GUI thread.
class TCPConnection : public TCPServiceClientBasic
{
    Q_OBJECT

public:
    static TCPConnection *getInstance(ZelkFileTransfer *owner);
    static TCPConnection *instance();
    static void releaseInstance();

    explicit TCPConnection(ZelkFileTransfer *owner);
    // Signs in the given identity instead of the login record's user.
    explicit TCPConnection(const ST_EmployeeInfoTansfer &identity);
    ~TCPConnection() override;

    void ConnectToHost();
    void loginRequest();
    void logoutRequest();
    void KeepaliveEmployee();

    // Look-ups. False at once while not signed in.
    bool GetEmployeeStatusAndIP(QList<ST_EmployeeInfo *> &colleagues);
    void GetEmployeeIP();
    void PushOfflineReminder_Request(const QString &employeeId);

    bool isReading() override { return m_reading; }
    bool isConnected() const { return m_connected; }
    bool isSignedIn() const { return m_signedIn; }
    bool isStopped() const { return m_stopped; }
    const ST_EmployeeInfoTansfer &localIdentity() const { return m_local; }
    quint16 serverPort() const { return m_port; }
    QHostAddress serverAddress() const { return m_serverAddress; }

    // The eight answer bytes to the server's challenge; empty when the
    // challenge is shorter than eight bytes.
    static QByteArray verificationAnswer(const QByteArray &challenge);
    // Applies an address answer to the pending colleagues.
    static void applyIpResponse(const QList<ST_EmployeeInfo *> &pending, const ST_EmployeeInfo *localEntry,
                                const Zelk::IP_Response &response);
    static void applyStatus(ST_EmployeeInfo *colleague, Zelk::Status status);
    // "Apptype=3|hello|" as posted on the bus.
    static QString pushedNoticeText(const Zelk::MsgPush_Response &notice);

public slots:
    void slotSuccConnect();
    void slotReceiveData();
    void slotdisConnectToHost();
    void slotVerifyClientRequest(const Zelk::VerifyClient_Request &req);
    void slotFailed(QAbstractSocket::SocketError ret);
    void slotConnectalive();
    void slotKeepalive();
    void slotLoginResponse(const Zelk::Login_Response &resp);
    void slotStatusResponse(const Zelk::Status_Response &resp);
    void slotVerifyClientResponse2(const Zelk::VerifyClient_Response2 &resp);
    void slotIpResponse(const Zelk::IP_Response &resp);
    void slot_get_ip(const QHostInfo &info);
    void slotKickout(const Zelk::Kickout_Response &resp);
    void slotMsgPush(const Zelk::MsgPush_Response &resp);

signals:
    void sigUserUpdate(Connection_Type);
    void sigEmployeeStatusGet();
    void sigKickout();
    // A link reached the signed-in state.
    void sigSignedIn();

private:
    Q_DISABLE_COPY(TCPConnection)
    void init();
    bool readIdentity(QString *host, quint16 *port);
    void connectTo(const QHostAddress &address);
    void armReconnect();
    void closeLink(const char *why);
    bool send(const ZelkMessagePtr &message, Zelk::MSGType type);
    void deleteTimer(QTimer *&timer);
    void sendIpRequest();

    ZelkFileTransfer *m_owner = nullptr;
    bool m_testIdentity = false;
    quint16 m_port = 12345;
    QHostAddress m_serverAddress;
    QTcpSocket *m_socket = nullptr;
    ZelkTCPLoginClientEvents *m_events = nullptr;
    QTimer *m_keepaliveTimer = nullptr;
    QTimer *m_reconnectTimer = nullptr;
    QList<ST_EmployeeInfo *> m_pending;
    ST_EmployeeInfo *m_localEntry = nullptr;
    bool m_stopped = false;
    bool m_connected = false;
    bool m_signedIn = false;
    int m_frameCount = 0;
    ST_EmployeeInfoTansfer m_local;
    ZelkFrameReader m_reader;
    bool m_reading = false;
    // Counts links, so a reader loop notices that a frame closed its link.
    quint64 m_linkGeneration = 0;
    int m_lookupId = -1;
    bool m_versionNoticeShown = false;
};
