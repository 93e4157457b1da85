#pragma once

#include "FileTrans/Connection/TCPServiceClientBasic.h"
#include "FileTrans/ProtoClass/ZelkFrameReader.h"
#include "FileTrans/ProtoClass/ZelkMessageHandler.h"
#include "FileTrans/Records/ZelkTransFileInfo.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>

class QFile;
class QTcpSocket;
class QTimer;
class ZelkTCPTransferClientEvents;

// Sending end of a direct transfer: one TCP link to the receiver's peer
// port. Builds the frames, sends the current file in data frames of at most
// 1 MiB with one frame outstanding, and turns the receiver's answers into
// the signals of TCPServiceClientBasic. Which file comes next is the send
// manager's decision. Lives in the manager's thread.
//
// Outcomes a manager can rely on: one sigTransferFailed or one
// sigTransferConnect per setHostAddr; after that at most one
// sigTransferDisConnect; sigTransferFinished(false) when a file cannot be
// sent (unopenable or shrinking source, start or end answered Error).
class TCPServiceClientConnection : public TCPServiceClientBasic
{
    Q_OBJECT

public:
    // Largest data frame, prefix included.
    static constexpr qint64 ChunkSize = 1048576;

    TCPServiceClientConnection();
    ~TCPServiceClientConnection() override;

    void setHostAddr(QHostAddress address, int port, QString &peerId) override;
    void startTransferVerify(ST_EmployeeInfo *peer) override;
    void startTransferRequest(QMap<QString, ZelkTransFileInfo> files, QString &description,
                              QString &peerId) override;
    void startTransferFile(ZelkTransFileInfo file, QString &peerId) override;
    void cancelTransfer(ST_EmployeeInfo *peer, int fileFlag, bool quiet) override;
    void pauseTransferFile(ST_EmployeeInfo *peer, int fileFlag) override;
    void SendFileTransferBroken(int fileFlag, QString &peerId) override;
    bool isReading() override { return true; }

    // The connect wait of "Network/UserTimeout": 5 s for values of 2 or
    // less (and for text that is no number), else the value in seconds, at
    // most INT_MAX milliseconds.
    static int connectWaitMs();
    static int connectWaitMs(const QString &setting);

    bool isStopped() const { return m_stopped; }

public slots:
    void OnSuccConnect();
    void onDisConnectionon();
    void ReadStructDataAndShow();
    void slotVerifyResponse(const Zelk::p2p_verify_Response &resp);
    void slotSendFileResponse(const Zelk::p2p_SendFile_Response &resp);
    void slotStartTransferFileResponse(const Zelk::p2p_StartTransferFile_Reponse &resp);
    void slotTransferFileDataResponse();
    void slotTransferFileBrokenRequest(const Zelk::p2p_TransferFileBroken_Request &req);
    void slotTransferFileSuccessResponse(const Zelk::p2p_TransferFileSuccess_Response &req);

private slots:
    void slotSocketConnectedTimeout();
    void slotSocketError(QAbstractSocket::SocketError error);

private:
    Q_DISABLE_COPY(TCPServiceClientConnection)

    void startTransferBegin();
    void StartTransferFileResponse();
    void StartTransferFileFinished();
    bool send(const ZelkMessagePtr &message, Zelk::MSGType type);
    void failFile(const char *why);
    void closeFile();
    void dropLink(const char *why);

    QTcpSocket *m_socket = nullptr;
    ZelkTCPTransferClientEvents *m_events = nullptr;
    ZelkTransFileInfo m_current;
    bool m_stopped = false;
    qint64 m_total = 0;
    QString m_path;
    QFile *m_file = nullptr;
    qint64 m_sent = 0;
    qint64 m_remaining = 0;
    QHostAddress m_address;
    quint16 m_port = 0;
    QElapsedTimer m_clock;
    // [L][H][data header][file bytes]; the prefix and header are written once.
    QByteArray m_frame;
    int m_dataHeaderLength = 0;
    ZelkFrameReader m_reader;
    QTimer *m_connectTimer = nullptr;
    bool m_connecting = false;
    bool m_linkUp = false;
    // A file is between its start answer and its end answer.
    bool m_sending = false;
};
