#pragma once

#include "FileTrans/Records/ZelkTransFileInfo.h"

#include "FileP2P.pb.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <deque>
#include <functional>

class QFile;
class QTimer;

struct ST_EmployeeInfo;
struct ST_EmployeeInfoTansfer;

// Base of every object that carries a transfer, direct or relayed, so that
// the send manager and the receive window drive all of them alike. Each
// side implements its own operations; the other side's do nothing.
class TCPServiceClientBasic : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Told by the reader as it returns: a deliver that waits for it runs
    // now rather than on a later pass of the event loop.
    void readerReturned();
    // The completed file's end as both send it: LastModified in seconds
    // since 1970, straight from the open file (no path look-up, no round
    // trip through local time); 0 when unknown.
    static QSharedPointer<Zelk::p2p_TransferFileSuccess_Request> fileEndRequest(const QFile *file);

public slots:
    // Sending side.
    virtual void setHostAddr(QHostAddress address, int port, QString &peerId);
    virtual void startTransferVerify(ST_EmployeeInfo *peer);
    virtual void startTransferRequest(QMap<QString, ZelkTransFileInfo> files, QString &description,
                                      QString &peerId);
    virtual void startTransferFile(ZelkTransFileInfo file, QString &peerId);
    virtual void cancelTransfer(ST_EmployeeInfo *peer, int fileFlag, bool quiet);
    virtual void pauseTransferFile(ST_EmployeeInfo *peer, int fileFlag);
    // Receiving side.
    // refused: reason goes out as the refusal's ErrorMsg (ZelkOfferRefusal).
    virtual void SendFileRespose(bool refused, QString &peerId, const QString &reason = QString());
    virtual void SendFileStartRespose(qint64 fileAddr, Zelk::p2p_StartTransferFile_Reponse_Result result,
                                      QString &peerId);
    virtual void SendFileFinshiedRespose(bool ok, QString &errorText, QString &peerId);
    // Both sides.
    virtual void SendFileTransferBroken(int fileFlag, QString &peerId);
    // True while inside the routine that reads and dispatches received frames.
    virtual bool isReading() = 0;

    // The sending side's offer and file start as both the peer link and
    // the relay send them, from the local user's identity.
    static QSharedPointer<Zelk::p2p_SendFile_Request> offerRequest(const ST_EmployeeInfoTansfer &local,
                                                                  const QMap<QString, ZelkTransFileInfo> &files,
                                                                  const QString &description);
    // Whether that offer goes out as one message: it travels as the header
    // of one frame, direct or relayed, whose length field has 16 bits. Each
    // entry takes its name along (a folder is one entry however many files
    // it holds), so many entries or a long description do not fit.
    static bool offerFits(const ST_EmployeeInfoTansfer &local, const QMap<QString, ZelkTransFileInfo> &files,
                          const QString &description);
    // The same with the identity this connection offers under.
    virtual bool canOffer(const QMap<QString, ZelkTransFileInfo> &files, const QString &description);
    // fileMd5 empty: the digest of path is computed now.
    static QSharedPointer<Zelk::p2p_StartTransferFile_Request>
    fileStartRequest(const ST_EmployeeInfoTansfer &local, const ZelkTransFileInfo &file, const QString &path,
                     qint64 size);

signals:
    void sigTransferConnect(QString dstEmployyID);
    void sigTransferDisConnect(QString dstEmployyID);
    void sigTransferVerify(bool, QString dstEmployyID, QString strErrMsg);
    // The answer to the offer; strErrMsg: its ErrorMsg (a refusal's reason).
    void sigTransferStart(bool, QString dstEmployyID, QString strErrMsg);
    void sigTransferFileStart(const Zelk::p2p_StartTransferFile_Request &);
    void sigBytesArrived(double, qlonglong, qlonglong, QString dstEmployyID);
    void sigTransferFinished(bool, QString dstEmployyID);
    // The end of the current file went out: its answer may wait for the
    // receiving user (the final move can ask him).
    void sigFileEndSent(QString dstEmployyID);
    void sigTransferBroken(QString dstEmployyID, int fileflag);
    void sigTransferFailed(QAbstractSocket::SocketError);
    void sigRecieveFile(const Zelk::p2p_SendFile_Request &);
    void sigClientTransferFileStart(const Zelk::p2p_StartTransferFile_Request &, QString dstEmployyID);
    void sigBytesArrived(double, qlonglong, qlonglong, const char *, qlonglong, QString dstEmployyID);
    void sigTransferFileFinshed(const Zelk::p2p_TransferFileSuccess_Request &, QString dstEmployyID);
    void sigTransferFileResponeFinshed(QString dstEmployyID);
    void sigRemoveServerListen(TCPServiceClientBasic *);

protected:
    // Runs deliver at once when no reader runs and nothing waits; otherwise
    // as the reader returns (readerReturned), or from the event loop once it
    // has returned (looked at every 2 ms), so nothing it sets off happens
    // inside the reader. Waiting delivers run in the order they came.
    void deliverAfterReading(std::function<void()> deliver);
    void cancelDeliverAfterReading();

private:
    void armDeliverTimer();
    void stopDeliverTimer();
    void deliverWaiting();
    // Runs deliver; false when this object went meanwhile (a question the
    // deliver asked let its owner go).
    bool runDeliver(const std::function<void()> &deliver);

    QTimer *m_afterReadingTimer = nullptr;
    std::deque<std::function<void()>> m_afterReading;
};
