#pragma once

#include "FileTrans/Connection/TCPServiceClientBasic.h"
#include "FileTrans/ProtoClass/ZelkFrameReader.h"
#include "FileTrans/ProtoClass/ZelkMessageHandler.h"

#include "FileP2P.pb.h"

#include <QElapsedTimer>
#include <QTcpSocket>

class QTimer;
class ZelkTCPTransferClientEvents;

// One accepted peer link on the receiving side: answers the verification,
// hands the offer on (sigRecieveFile) and carries the answers back. The
// payload of a data frame is handed on per socket read (sigBytesArrived),
// without waiting for the whole frame; each complete data frame is
// acknowledged. A frame that breaks the layout, data beyond the announced
// size and a sender that falls silent close the link.
class TCPServiceServerConnection : public TCPServiceClientBasic
{
    Q_OBJECT

public:
    explicit TCPServiceServerConnection(QTcpSocket *socket);
    ~TCPServiceServerConnection() override;

    QHostAddress peerAddress() const;
    // RequestUser of a verification that named this user; empty before.
    QString verifiedUser() const { return m_verifiedUser; }

    void SendFileRespose(bool refused, QString &peerId, const QString &reason = QString()) override;
    void SendFileStartRespose(qint64 fileAddr, Zelk::p2p_StartTransferFile_Reponse_Result result,
                              QString &peerId) override;
    void SendFileFinshiedRespose(bool ok, QString &errorText, QString &peerId) override;
    void SendFileTransferBroken(int fileFlag, QString &peerId) override;
    bool isReading() override { return m_reading; }

public slots:
    void onDisConnectionon();
    void receiveFile();
    void slotVerifyRequest(const Zelk::p2p_verify_Request &req);
    void slotSendFileRequest(const Zelk::p2p_SendFile_Request &offer);
    void slotStartTransferFileRequest(const Zelk::p2p_StartTransferFile_Request &req);
    void slotStartTransferDataRequest(const char *dataTrans, int datalen);
    void slotSendFilefinishedRequest(const Zelk::p2p_TransferFileSuccess_Request &req);
    void slotTransferFileBrokenRequest(const Zelk::p2p_TransferFileBroken_Request &req);
    void slotWaitFinshed();

private:
    Q_DISABLE_COPY(TCPServiceServerConnection)
    void caclSpeed(qint64 done, qint64 total, const char *data, qint64 length);
    void onPayload(const char *data, int length);
    bool write(const ZelkMessagePtr &message, Zelk::MSGType type);
    // Ends the link: the socket is aborted, which reports the disconnect.
    void closeLink(const char *why);
    // The sender owes the next message from now on; he gets a bounded time.
    void awaitPeer();
    // This side owes the answer (user, disk, worker): no time limit here.
    void awaitSelf();
    static QString localEmployeeId();

    QTcpSocket *m_socket = nullptr;
    // Kept: an aborted socket forgets it.
    QHostAddress m_peerAddress;
    ZelkTCPTransferClientEvents *m_events = nullptr;
    bool m_reading = false;
    ZelkFrameReader m_reader;
    // Reads land here, one buffer for the life of the link: data pieces
    // point into it until the next read.
    QByteArray m_readBuffer;
    qint64 m_fileSize = 0;
    qint64 m_payloadReceived = 0;
    bool m_receiving = false;
    qint64 m_resumeOffset = 0;
    QElapsedTimer m_clock;
    Zelk::p2p_TransferFileSuccess_Request m_pendingEnd;
    QTimer *m_peerTimer = nullptr;
    QTimer *m_verifyTimer = nullptr;
    QString m_verifiedUser;
    bool m_offered = false;
    bool m_closed = false;
    bool m_disconnected = false;
};
