#pragma once

#include "FileTrans/Connection/TCPServiceClientBasic.h"
#include "FileTrans/ProtoClass/ZelkFrame.h"
#include "FileTrans/ProtoClass/ZelkFrameReader.h"
#include "FileTrans/ProtoClass/ZelkMessageHandler.h"
#include "FileTrans/ST_EmployeeInfo.h"
#include "FileTrans/ST_EmployeeInfoTansfer.h"

#include "Commucate.pb.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QTcpSocket>

#include <algorithm>
#include <map>
#include <memory>

class QFile;
class QTimer;
class ZelkTCPTransferClientEvents;
class ZelkFileTransfer;
class ZelkTCPLoginClientEvents;

// Kinds of change a connection reports with sigUserUpdate; 0: a colleague
// appeared on the local network.
using Connection_Type = int;

// The client's one link to the message server: verification, sign-in,
// keep-alive, reconnection, kick-out and sign-out, the address and status
// look-ups and the pushed notices. Every frame after the server's first is
// enciphered. Lives on the GUI thread.
//
// It also carries transfers that cannot go direct: every peer message
// travels wrapped in an exchange frame, and the connection plays the peer
// connection on both sides. Relay state is kept per colleague, and every
// signal names the colleague of the message it answers, so transfers to
// and from several colleagues run at once without mixing.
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

    // Relay, sending side (the peer is named by his employee id).
    void setHostAddr(QHostAddress address, int port, QString &peerId) override;
    void startTransferVerify(ST_EmployeeInfo *peer) override;
    void startTransferRequest(QMap<QString, ZelkTransFileInfo> files, QString &description,
                              QString &peerId) override;
    void startTransferFile(ZelkTransFileInfo file, QString &peerId) override;
    void cancelTransfer(ST_EmployeeInfo *peer, int fileFlag, bool quiet) override;
    void pauseTransferFile(ST_EmployeeInfo *peer, int fileFlag) override;
    // Relay, receiving side.
    void SendFileRespose(bool refused, QString &peerId) override;
    void SendFileStartRespose(qint64 fileAddr, Zelk::p2p_StartTransferFile_Reponse_Result result,
                              QString &peerId) override;
    void SendFileFinshiedRespose(bool ok, QString &errorText, QString &peerId) override;
    void SendFileTransferBroken(int fileFlag, QString &peerId) override;
    bool isReading() override { return m_reading; }

    // Wraps an inner frame [h][header][payload] for the colleague (empty:
    // the local user) and writes it. False while not signed in.
    bool startTransferDataExchange(const ZelkByteArrayPtr &inner, const QString &employeeId);
    // Whoever took a relayed offer from this colleague (signewConnection)
    // is done with it; once per offer.
    void forgetRelaySender(const QString &employeeId);
    bool isRelaySending(const QString &employeeId) const { return m_sending.count(employeeId) != 0; }
    bool isRelayReceiving(const QString &employeeId) const { return m_receiving.contains(employeeId); }

    // Largest inner frame (header and payload) this side builds, and the
    // bound on what it takes from the server.
    static constexpr int RelayChunk = 200000;
    // File bytes in one relayed data frame whose encoded header has h bytes.
    static qint64 relayDataBytes(qint64 remaining, int h) { return std::min<qint64>(remaining, RelayChunk - h - 6); }
    // Checks a relayed inner frame before anything reads it: h within the
    // payload, the frame within RelayChunk, a header that parses, file bytes
    // only in a data frame. Null when it holds, else why the relay ends.
    static const char *checkRelayedFrame(const char *data, int length, ZelkFrame::Parts *inner, int *type);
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
    void slotDataExchangeResponse(const Zelk::DataExchange_Response &resp, const char *data, int length);
    void slotExchangeErrorResponse(const Zelk::ExchangeError_Response &resp);
    // Peer messages unwrapped from the relay; the sender is the colleague
    // the server named for the exchange being dispatched.
    void slotVerifyResponse(const Zelk::p2p_verify_Response &resp);
    void slotSendFileResponse(const Zelk::p2p_SendFile_Response &resp);
    void slotStartTransferFileResponse(const Zelk::p2p_StartTransferFile_Reponse &resp);
    void slotTransferFileDataResponse();
    void slotTransferFileSuccessResponse(const Zelk::p2p_TransferFileSuccess_Response &resp);
    void slotTransferFileBrokenRequest(const Zelk::p2p_TransferFileBroken_Request &req);
    void slotVerifyRequest(const Zelk::p2p_verify_Request &req);
    void slotSendFileRequest(const Zelk::p2p_SendFile_Request &req);
    void slotStartTransferFileRequest(const Zelk::p2p_StartTransferFile_Request &req);
    void slotStartTransferDataRequest(const char *data, int length);
    void slotSendFilefinishedRequest(const Zelk::p2p_TransferFileSuccess_Request &req);
    void slotWaitFinshed();

signals:
    void sigUserUpdate(Connection_Type);
    void sigEmployeeStatusGet();
    void sigKickout();
    // A link reached the signed-in state.
    void sigSignedIn();
    // A colleague offers files through the relay.
    void signewConnection(TCPConnection *relay, const Zelk::p2p_SendFile_Request &offer, QString senderId);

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

    // A relayed send to one colleague, from setHostAddr to its cancel.
    struct RelaySend
    {
        bool stopped = false;
        qint64 fileSize = 0;
        QString path;
        std::unique_ptr<QFile> file;
        qint64 sent = 0;
        qint64 remaining = 0;
        // The receiver answered the current file's start.
        bool started = false;
        // A data frame is out and its acknowledgement not yet back.
        bool awaitingAck = false;
        QElapsedTimer clock;
    };
    // A relayed reception from one colleague, from his offer until the
    // receiving side forgets him.
    struct RelayReceive
    {
        qint64 received = 0;
        qint64 base = 0;
        bool receiving = false;
        qint64 fileSize = 0;
        QElapsedTimer clock;
        bool endPending = false;
        Zelk::p2p_TransferFileSuccess_Request end;
        // Offers of his that someone still handles.
        int holders = 0;
    };

    bool sendPeer(const ZelkMessagePtr &message, Zelk::MSGType type, const QString &peerId,
                  const char *payload = nullptr, int payloadLength = 0);
    void sendNextData(const QString &peerId);
    void failRelayFile(const QString &peerId, const char *why);
    void closeRelayFile(RelaySend &entry);
    // A relayed frame from this colleague broke the rules: his transfers end.
    void endRelayPeer(const QString &peerId, const char *why);
    // The link is gone: every relayed transfer ends on both sides.
    void endAllRelays();
    void connectRelayEvents();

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

    ZelkTCPTransferClientEvents *m_relayEvents = nullptr;
    std::map<QString, RelaySend> m_sending;
    QMap<QString, RelayReceive> m_receiving;
    // Colleagues whose setHostAddr waits for the sign-in.
    QSet<QString> m_connectPending;
    // Colleagues whose relayed verification passed and who have not offered
    // since.
    QSet<QString> m_relayVerified;
    // The colleague the server named for the exchange being dispatched.
    QString m_dispatchPeer;
    QByteArray m_readBlock;
    int m_dataHeaderLength = 0;
};
