#pragma once

#include "FileTrans/Connection/TCPServiceClientBasic.h"
#include "FileTrans/ProtoClass/ZelkFrame.h"
#include "FileTrans/ProtoClass/ZelkMessageHandler.h"

#include "Commucate.pb.h"

#include <QElapsedTimer>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <map>
#include <memory>

class QFile;
class TCPConnection;

// Transfers that cannot go direct, carried by the server link: every peer
// message travels wrapped in an exchange frame, and this object plays the
// peer connection on both sides. It owns the relay's state per colleague;
// every handler takes the colleague the server named, and every signal
// names him, so transfers to and from several colleagues run at once
// without mixing. Lives on the GUI thread with its link.
class ZelkRelayConnection : public TCPServiceClientBasic
{
    Q_OBJECT

public:
    explicit ZelkRelayConnection(TCPConnection *link);
    ~ZelkRelayConnection() override;

    // Sending side (the peer is named by his employee id).
    void setHostAddr(QHostAddress address, int port, QString &peerId) override;
    void startTransferVerify(ST_EmployeeInfo *peer) override;
    void startTransferRequest(QMap<QString, ZelkTransFileInfo> files, QString &description,
                              QString &peerId) override;
    bool canOffer(const QMap<QString, ZelkTransFileInfo> &files, const QString &description) override;
    void startTransferFile(ZelkTransFileInfo file, QString &peerId) override;
    void cancelTransfer(ST_EmployeeInfo *peer, int fileFlag, bool quiet) override;
    void pauseTransferFile(ST_EmployeeInfo *peer, int fileFlag) override;
    // Receiving side.
    void SendFileRespose(bool refused, QString &peerId, const QString &reason = QString()) override;
    void SendFileStartRespose(qint64 fileAddr, Zelk::p2p_StartTransferFile_Reponse_Result result,
                              QString &peerId) override;
    void SendFileFinshiedRespose(bool ok, QString &errorText, QString &peerId) override;
    void SendFileTransferBroken(int fileFlag, QString &peerId) override;
    bool isReading() override;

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

    // What the link hands over. An inner frame from this colleague (the
    // payload of an exchange response).
    void frameArrived(const QString &peerId, const char *data, int length);
    // The server cannot reach this colleague.
    void peerUnreachable(const QString &peerId);
    // The link signed in: sends that waited for it go on.
    void linkSignedIn();
    // The link failed; then, if it was up, everything relayed ends.
    void linkFailed(QAbstractSocket::SocketError error);
    // The link is gone: every relayed transfer ends on both sides.
    void endAllRelays();

    // Peer messages from the colleague the server named.
    void onVerifyResponse(const QString &peer, const Zelk::p2p_verify_Response &resp);
    void onSendFileResponse(const QString &peer, const Zelk::p2p_SendFile_Response &resp);
    void onStartTransferFileResponse(const QString &peer, const Zelk::p2p_StartTransferFile_Reponse &resp);
    void onTransferFileDataResponse(const QString &peer);
    void onTransferFileSuccessResponse(const QString &peer, const Zelk::p2p_TransferFileSuccess_Response &resp);
    void onTransferFileBrokenRequest(const QString &peer, const Zelk::p2p_TransferFileBroken_Request &req);
    void onVerifyRequest(const QString &peer, const Zelk::p2p_verify_Request &req);
    void onSendFileRequest(const QString &peer, const Zelk::p2p_SendFile_Request &req);
    void onStartTransferFileRequest(const QString &peer, const Zelk::p2p_StartTransferFile_Request &req);
    void onTransferFileDataRequest(const QString &peer);
    void onTransferFileSuccessRequest(const QString &peer, const Zelk::p2p_TransferFileSuccess_Request &req);

signals:
    // A colleague offers files through the relay.
    void signewConnection(ZelkRelayConnection *relay, const Zelk::p2p_SendFile_Request &offer, QString senderId);

private:
    Q_DISABLE_COPY(ZelkRelayConnection)
    class Inbound;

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
    void slotWaitFinshed();

    TCPConnection *m_link = nullptr;
    std::map<QString, RelaySend> m_sending;
    QMap<QString, RelayReceive> m_receiving;
    // Colleagues whose setHostAddr waits for the sign-in.
    QSet<QString> m_connectPending;
    // Colleagues whose relayed verification passed and who have not offered
    // since.
    QSet<QString> m_relayVerified;
    QByteArray m_readBlock;
    int m_dataHeaderLength = 0;
};
