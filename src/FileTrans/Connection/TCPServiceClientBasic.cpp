/*
 * Supplies what direct and relayed transfers have in common: operations that do nothing unless
 * overridden, the messages for an offer, a file start and a file end, and a queue that keeps work
 * out of the frame reader. A derived class passes a callable to deliverAfterReading(); it runs at
 * once or waits in m_afterReading. The queue is emptied by readerReturned() or, failing that, by a
 * timer. There is no locking, so all of this belongs to one thread.
 */
#include "FileTrans/Connection/TCPServiceClientBasic.h"

#include "Base/TvMD5.h"
#include "FileTrans/ProtoClass/ZelkFrame.h"
#include "FileTrans/ProtoClass/ZelkMessageCodec.h"
#include "FileTrans/Records/ST_EmployeeInfoTansfer.h"
#include "FileTrans/Records/ZelkLocalIdentity.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <sys/stat.h>

void TCPServiceClientBasic::setHostAddr(QHostAddress, int, QString &) {}
void TCPServiceClientBasic::startTransferVerify(ST_EmployeeInfo *) {}
void TCPServiceClientBasic::startTransferRequest(QMap<QString, ZelkTransFileInfo>, QString &, QString &) {}
void TCPServiceClientBasic::startTransferFile(ZelkTransFileInfo, QString &) {}
void TCPServiceClientBasic::cancelTransfer(ST_EmployeeInfo *, int, bool) {}
void TCPServiceClientBasic::pauseTransferFile(ST_EmployeeInfo *, int) {}
void TCPServiceClientBasic::SendFileRespose(bool, QString &, const QString &) {}
void TCPServiceClientBasic::SendFileStartRespose(qint64, Zelk::p2p_StartTransferFile_Reponse_Result, QString &) {}
void TCPServiceClientBasic::SendFileFinshiedRespose(bool, QString &, QString &) {}
void TCPServiceClientBasic::SendFileTransferBroken(int, QString &) {}

QSharedPointer<Zelk::p2p_SendFile_Request> TCPServiceClientBasic::offerRequest(
    const ST_EmployeeInfoTansfer &local, const QMap<QString, ZelkTransFileInfo> &files, const QString &description)
{
    auto req = QSharedPointer<Zelk::p2p_SendFile_Request>::create();
    req->set_globalid(local.cloudId.toStdString());
    req->set_userid(local.employeeId.toStdString());
    // The two-argument arg() fills both places in one pass, so a "%2" inside the real name stays
    // as it is. "Ann" with code "a01" becomes "Ann(a01)".
    req->set_username(QStringLiteral("%1(%2)").arg(local.realName, local.loginCode).toStdString());
    req->set_usercode(local.customerId.toStdString());
    req->set_description(description.toStdString());
    // Entries go out in the order of the map's keys, not in the order they were added.
    for (const ZelkTransFileInfo &entry : files) {
        Zelk::FileInfo *info = req->add_fileinfor();
        info->set_infoname(entry.fileName.toStdString());
        info->set_infotype(entry.fileType.toStdString());
        info->set_filecount(quint32(entry.fileCount));
        info->set_filesize(quint64(entry.fileSize));
    }
    return req;
}

// Builds and encodes the real offer and measures it, so the check cannot drift from what
// offerRequest() produces. An offer that fails to encode counts as not fitting.
bool TCPServiceClientBasic::offerFits(const ST_EmployeeInfoTansfer &local, const QMap<QString, ZelkTransFileInfo> &files,
                                      const QString &description)
{
    const ZelkByteArrayPtr header =
        ZelkMessageCodec::encode(offerRequest(local, files, description), Zelk::TYPE_SENDFILE_REQUEST);
    return header && header->length() <= ZelkFrame::MaxHeaderLength;
}

bool TCPServiceClientBasic::canOffer(const QMap<QString, ZelkTransFileInfo> &files, const QString &description)
{
    ST_EmployeeInfoTansfer local;
    ZelkLocalIdentity::current(local);
    return offerFits(local, files, description);
}

QSharedPointer<Zelk::p2p_StartTransferFile_Request> TCPServiceClientBasic::fileStartRequest(
    const ST_EmployeeInfoTansfer &local, const ZelkTransFileInfo &file, const QString &path, qint64 size)
{
    auto req = QSharedPointer<Zelk::p2p_StartTransferFile_Request>::create();
    req->set_globalid(local.cloudId.toStdString());
    req->set_userid(local.employeeId.toStdString());
    req->set_filename(QFileInfo(path).fileName().toStdString());
    req->set_relativepath(file.relativePath.toStdString());
    req->set_fileflag(quint32(file.fileFlag));
    req->set_filetotalsize(quint64(size));
    // Without a ready digest the file is read here, which holds up the caller for as long as that
    // takes.
    req->set_filemd5((file.fileMd5.isEmpty() ? fileMD5(path) : file.fileMd5).toStdString());
    return req;
}

// A null or closed file, or a failed fstat(), gives 0. So does a time before 1970, which would
// otherwise wrap to a large unsigned value.
QSharedPointer<Zelk::p2p_TransferFileSuccess_Request> TCPServiceClientBasic::fileEndRequest(const QFile *file)
{
    struct stat st = {};
    const bool known = file && file->handle() >= 0 && ::fstat(file->handle(), &st) == 0;
    auto req = QSharedPointer<Zelk::p2p_TransferFileSuccess_Request>::create();
    req->set_fileflag(0);
    req->set_lastmodified(quint32(known && st.st_mtime > 0 ? st.st_mtime : 0));
    return req;
}

void TCPServiceClientBasic::deliverAfterReading(std::function<void()> deliver)
{
    // After those still waiting, so that requests are handled in the order
    // they came.
    if (!isReading() && m_afterReading.empty()) {
        runDeliver(deliver);
        return;
    }
    m_afterReading.push_back(std::move(deliver));
    armDeliverTimer();
}

void TCPServiceClientBasic::armDeliverTimer()
{
    if (m_afterReadingTimer)
        return;
    // First from the very next pass of the event loop (the reader has
    // returned by then, unless it opened a loop of its own); while reading
    // goes on, every 2 ms rather than on every pass.
    m_afterReadingTimer = new QTimer(this);
    m_afterReadingTimer->setInterval(0);
    connect(m_afterReadingTimer, &QTimer::timeout, this, [this] {
        if (isReading()) {
            m_afterReadingTimer->setInterval(2);
            return;
        }
        deliverWaiting();
    });
    m_afterReadingTimer->start();
}

// If a reader is still active, the queue is left to the timer or to a later return.
void TCPServiceClientBasic::readerReturned()
{
    if (m_afterReading.empty() || isReading())
        return;
    deliverWaiting();
}

void TCPServiceClientBasic::deliverWaiting()
{
    stopDeliverTimer();
    // One at a time from the front: a deliver may queue more, start a
    // reader of its own (a loop it opens) or cancel the rest, and a question
    // it asks may end this connection.
    while (!m_afterReading.empty()) {
        // A deliver may have started a reader. With A, B and C waiting and A doing so, B and C
        // stay queued in order and the timer takes over.
        if (isReading()) {
            armDeliverTimer();
            return;
        }
        // Moved out and removed before it runs: the deliver may call cancelDeliverAfterReading(),
        // and clearing the queue would otherwise destroy the callable during its own execution.
        const std::function<void()> deliver = std::move(m_afterReading.front());
        m_afterReading.pop_front();
        if (!runDeliver(deliver))
            return;
    }
}

// The QPointer turns null when this object is destroyed during the call. After false, the caller
// must return without touching a member.
bool TCPServiceClientBasic::runDeliver(const std::function<void()> &deliver)
{
    const QPointer<TCPServiceClientBasic> alive(this);
    deliver();
    return !alive.isNull();
}

void TCPServiceClientBasic::stopDeliverTimer()
{
    if (!m_afterReadingTimer)
        return;
    m_afterReadingTimer->stop();
    // Deletion is deferred because this is also reached from the timer's own timeout through
    // deliverWaiting().
    m_afterReadingTimer->deleteLater();
    m_afterReadingTimer = nullptr;
}

// Drops what still waits; a deliver already running has left the queue and finishes normally.
void TCPServiceClientBasic::cancelDeliverAfterReading()
{
    m_afterReading.clear();
    stopDeliverTimer();
}
