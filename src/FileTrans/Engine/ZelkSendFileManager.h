#pragma once

#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Records/ZelkTransFileInfo.h"
#include "FileTrans/Records/ZelkTransStatusInfo.h"

#include <QMap>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

class ZelkRelayConnection;
class ZelkSendDigests;
class ZelkSendFileWorker;

// One Send to one recipient. Direct: a thread of its own in which a worker
// and its peer connection run the whole transfer. Relay: the worker stays
// in the GUI thread with the server connection; the thread only marks the
// manager as running. The manager object itself belongs to its creator's
// thread; cancel it by emitting sigCancelTrans.
//
// The file map is a copy; its digests come from the Send's ZelkSendDigests
// (setDigests), computed while earlier files travel.
//
// Result codes of sigThreadFinished: 0 every file sent, 1 relayed link
// failed or the recipient broke off, 2 offer refused, 3 verification
// refused or link lost, 4 cancelled by the user, 5 failed (no answer in
// time, a file that could not be sent or was not taken), 7 the recipient
// is sending to us, 8 the offer does not fit one message (too many entries
// or too long a description; nothing was sent), 9 the receiving program
// could not take the offer (a name it cannot save; notTakenText says which
// and why). 6 (every direct address failed) gives sigTransferConnctZongzhuan
// instead.
class ZelkSendFileManager : public QThread
{
    Q_OBJECT

public:
    static constexpr int OfferTooLarge = 8;
    static constexpr int NotTaken = 9;

    ZelkSendFileManager(ST_EmployeeInfo *recipient, const QMap<QString, ZelkTransFileInfo> &files);
    ZelkSendFileManager(ST_EmployeeInfo *recipient, const QMap<QString, ZelkTransFileInfo> &files,
                        ZelkRelayConnection *relay, int unused = 0);
    ~ZelkSendFileManager() override;

    // Before start(); an empty text is stored as "(无)".
    void setDescription(const QString &description);
    // The description as the offer carries it.
    static QString offerDescription(const QString &description);
    QString description() const { return m_description; }
    bool isDirect() const { return m_direct; }
    ST_EmployeeInfo *recipient() const { return m_recipient; }
    // The recipient record's address: the key of its row and reports.
    quintptr key() const { return quintptr(m_recipient); }
    int resultCode() const { return m_result.load(); }
    // With result NotTaken, once the thread has finished: the receiver's reason
    // as the sender's summary tells it.
    QString notTakenText() const { return m_notTaken; }

    // Before start(): the digests shared by every manager of the Send.
    void setDigests(std::shared_ptr<ZelkSendDigests> digests);

signals:
    void sigUpdateTransStatusInfo(ZelkTransStatusInfo info);
    void sigThreadFinished(quintptr key, int code);
    void sigTransferConnctZongzhuan(ST_EmployeeInfo *pEmploy);
    void sigCancelTrans();

public slots:
    void slotThreadFinished();

protected:
    void run() override;

private:
    Q_DISABLE_COPY(ZelkSendFileManager)
    void init();

    ST_EmployeeInfo *m_recipient = nullptr;
    ZelkSendFileWorker *m_worker = nullptr;
    QString m_description;
    bool m_direct = true;
    std::atomic<int> m_result{0};
    QString m_notTaken;
};

Q_DECLARE_METATYPE(ST_EmployeeInfo *)
