#pragma once

#include "FileTrans/ProtoClass/ZelkFrame.h"
#include "FileTrans/ProtoClass/ZelkFrameReader.h"
#include "FileTrans/ProtoClass/ZelkMessageHandler.h"
#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Records/ST_EmployeeInfoTansfer.h"

#include "Commucate.pb.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QTcpSocket>

class QTimer;
class ZelkColleagueLookup;
class ZelkFileTransfer;
class ZelkRelayConnection;
class ZelkTCPLoginClientEvents;

// Kinds of change a connection reports with sigUserUpdate; 0: a colleague
// appeared on the local network.
using Connection_Type = int;

// The client's one link to the message server: verification, sign-in,
// keep-alive, reconnection, kick-out and sign-out, and the pushed notices.
// Every frame after the server's first is enciphered. Lives on the GUI
// thread. What travels over the link beside the session has its own
// object: the colleagues' look-ups (lookup()) and the transfers relayed
// through the server (relay()).
class TCPConnection : public QObject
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

    ZelkColleagueLookup *lookup() const { return m_lookup; }
    ZelkRelayConnection *relay() const { return m_relay; }

    // Builds, enciphers and writes one frame to the server.
    bool send(const ZelkMessagePtr &message, Zelk::MSGType type);
    // Wraps an inner frame [h][header][payload] for the colleague (empty:
    // the local user) and writes it. False while not signed in.
    bool startTransferDataExchange(const ZelkByteArrayPtr &inner, const QString &employeeId);
    // True while inside the routine that reads and dispatches received frames.
    bool isReading() const { return m_reading; }

    bool isConnected() const { return m_connected; }
    bool isSignedIn() const { return m_signedIn; }
    bool isStopped() const { return m_stopped; }
    const ST_EmployeeInfoTansfer &localIdentity() const { return m_local; }
    quint16 serverPort() const { return m_port; }
    QHostAddress serverAddress() const { return m_serverAddress; }

    // The eight answer bytes to the server's challenge; empty when the
    // challenge is shorter than eight bytes.
    static QByteArray verificationAnswer(const QByteArray &challenge);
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
    void slotVerifyClientResponse2(const Zelk::VerifyClient_Response2 &resp);
    void slot_get_ip(const QHostInfo &info);
    void slotKickout(const Zelk::Kickout_Response &resp);
    void slotMsgPush(const Zelk::MsgPush_Response &resp);
    // A relayed frame: the server names its sender, the relay takes it.
    void slotDataExchangeResponse(const Zelk::DataExchange_Response &resp, const char *data, int length);
    void slotExchangeErrorResponse(const Zelk::ExchangeError_Response &resp);

signals:
    void sigUserUpdate(Connection_Type);
    void sigKickout();
    // A link reached the signed-in state.
    void sigSignedIn();
    // Something the user is to be told in a box (the owner shows it).
    void sigNotice(const QString &title, const QString &text);

private:
    Q_DISABLE_COPY(TCPConnection)
    void init();
    bool readIdentity(QString *host, quint16 *port);
    void connectTo(const QHostAddress &address);
    void armReconnect();
    void closeLink(const char *why);
    void deleteTimer(QTimer *&timer);

    ZelkFileTransfer *m_owner = nullptr;
    bool m_testIdentity = false;
    quint16 m_port = 12345;
    QHostAddress m_serverAddress;
    QTcpSocket *m_socket = nullptr;
    ZelkTCPLoginClientEvents *m_events = nullptr;
    ZelkColleagueLookup *m_lookup = nullptr;
    ZelkRelayConnection *m_relay = nullptr;
    QTimer *m_keepaliveTimer = nullptr;
    QTimer *m_reconnectTimer = nullptr;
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
