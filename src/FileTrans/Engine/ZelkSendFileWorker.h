#pragma once

#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Records/ZelkTransFileInfo.h"
#include "FileTrans/Records/ZelkTransStatusInfo.h"

#include <QAbstractSocket>
#include <QList>
#include <QMap>
#include <QObject>
#include <QVector>

#include <memory>

class QThread;
class QTimer;
class TCPServiceClientBasic;
class ZelkSendDigests;

// The state machine of one Send to one recipient, driven by the answers of
// its connection: connect (stored address first, then the list), verify,
// offer, one file after the other, history at the end. A direct worker owns
// its peer connection and lives in its manager's thread; a relay worker
// borrows the server connection and lives in the GUI thread. Ends by
// quitting the manager's thread with a result code (ZelkSendFileManager).
class ZelkSendFileWorker : public QObject
{
    Q_OBJECT

public:
    // A direct worker makes its own connection in begin(); a relay worker
    // uses the server connection (none: it fails at once).
    ZelkSendFileWorker(const ST_EmployeeInfo &recipient, quintptr key, const QMap<QString, ZelkTransFileInfo> &files,
                       bool direct, TCPServiceClientBasic *relay, QThread *thread);
    ~ZelkSendFileWorker() override;

    void setDescription(const QString &description) { m_description = description; }
    // The Send's digests, computed ahead in a worker; without them each
    // file is hashed by the connection as it starts. Before begin().
    void setDigests(std::shared_ptr<ZelkSendDigests> digests);
    int result() const { return m_result; }
    // With result NotTaken: why the receiver could not take the offer.
    QString notTakenText() const { return m_notTaken; }

public slots:
    void begin();
    void slotCancelTrans();
    void slotCancelTransYouself();
    void slotOnSuccConnect(QString dstEmployyID);
    void slotTransferVerify(bool ok, QString dstEmp, QString strErrMsg);
    void slotTransferStart(bool accepted, QString dstEmp, QString strErrMsg);
    void slotTransferFinished(bool ok, QString dstEmployyID);
    void slotFileEndSent(QString dstEmployyID);
    void slotBytesArrived(double speed, qlonglong sent, qlonglong total, QString dstEmp);
    void slotDisConnect(QString dstEmp);
    void slotTransferBroken(QString dstEmployyID, int flag);
    void slotTransferFailed(QAbstractSocket::SocketError error);
    void slotCalcSpeed();

signals:
    void sigUpdateTransStatusInfo(ZelkTransStatusInfo info);
    // Every direct address failed: the recipient goes to the relay.
    void sigWantsRelay();

private slots:
    void slotStartConnecting();
    void connectNextReceiverIp();
    void slotPeerSilent();
    void slotDigestReady(int index);

private:
    Q_DISABLE_COPY(ZelkSendFileWorker)

    bool startNextFile();
    void sendCurrentFile();
    void releaseConnection();
    void complete();
    void writeHistory();
    void tryAddress(quint32 address);
    void report();
    void end(int result);
    bool foreign(const QString &dst) const;
    bool reachesOwnListener() const;
    // Restarts the peer wait.
    void armWatchdog();
    // Waits for an answer the receiver may give only once its user has
    // answered a question: bounded by the link alone.
    void awaitReceivingUser();

    ST_EmployeeInfo m_recipient;
    quintptr m_key = 0;
    const QMap<QString, ZelkTransFileInfo> m_files;
    // The files in send order (pointers into m_files) and the next one.
    const QVector<const ZelkTransFileInfo *> m_order;
    int m_position = 0;
    std::shared_ptr<ZelkSendDigests> m_digests;
    bool m_waitingForDigest = false;
    ZelkTransFileInfo m_current;
    TCPServiceClientBasic *m_connection = nullptr;
    bool m_ownsConnection = false;
    qint64 m_lastTotal = 0;
    ZelkTransStatusInfo m_status;
    QList<quint32> m_addresses;
    int m_nextIndex = -1;
    quint32 m_triedAddress = 0;
    int m_result = 0;
    QString m_notTaken;
    QString m_description;
    bool m_direct = true;
    QThread *m_thread = nullptr;
    QTimer *m_speedTimer = nullptr;
    // Bounds every wait for the peer but those for an answer that may wait
    // for the receiving user (the offer, a file's start and its end); a
    // dead link ends those (keep-alive on the link, the server's word on a
    // relayed colleague).
    QTimer *m_watchdog = nullptr;
    int m_peerWaitMs = 0;
    bool m_waitingForUser = false;
    bool m_ended = false;
};
