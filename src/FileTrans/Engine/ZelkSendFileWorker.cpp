/*
 * Carries one Send to one recipient as a chain of slots driven by the connection's signals:
 * connect, verify, offer, then one file after another until the list is done. m_status.state holds
 * how far it got and decides how a failure or a cancel is handled. A watchdog bounds the waits for
 * the peer, except while the receiving user or a digest is awaited. Each way out goes through
 * end(), which keeps the first result and quits the manager's thread; slots that come later see
 * m_ended and return.
 */
#include "FileTrans/Engine/ZelkSendFileWorker.h"

#include "FileTrans/Connection/TCPServiceClientConnection.h"
#include "FileTrans/Engine/TCPServiceServerListen.h"
#include "FileTrans/Records/ZelkFileTransConstants.h"
#include "FileTrans/Records/ZelkFileTransUtils.h"
#include "FileTrans/Engine/ZelkOfferRefusal.h"
#include "FileTrans/Engine/ZelkSendDigests.h"
#include "FileTrans/Engine/ZelkSendFileManager.h"
#include "FileTrans/Engine/ZelkTransHistoryDBManager.h"

#include <QDateTime>
#include <QDebug>
#include <QHostAddress>
#include <QThread>
#include <QTimer>

namespace {

// slotCalcSpeed() reports the bytes of one tick as the speed, which is bytes per second only while
// a tick is 1000 ms.
constexpr int SpeedTickMs = 1000;

} // namespace

// A direct worker ignores relay and starts without a connection: begin() creates it in the thread
// the worker has been moved to.
ZelkSendFileWorker::ZelkSendFileWorker(const ST_EmployeeInfo &recipient, quintptr key,
                                       const QMap<QString, ZelkTransFileInfo> &files, bool direct,
                                       TCPServiceClientBasic *relay, QThread *thread)
    : m_recipient(recipient)
    , m_key(key)
    , m_files(files)
    , m_order(ZelkSendDigests::sendOrder(m_files))
    , m_connection(direct ? nullptr : relay)
    , m_direct(direct)
    , m_thread(thread)
{
}

ZelkSendFileWorker::~ZelkSendFileWorker()
{
    releaseConnection();
}

void ZelkSendFileWorker::setDigests(std::shared_ptr<ZelkSendDigests> digests)
{
    m_digests = std::move(digests);
    // The signal comes from the hashing thread and the slot runs queued in the worker's own, so
    // the worker's fields need no lock.
    if (m_digests)
        connect(m_digests.get(), &ZelkSendDigests::sigReady, this, &ZelkSendFileWorker::slotDigestReady);
}

void ZelkSendFileWorker::releaseConnection()
{
    // Only a connection made in begin() is deleted; the relay connection serves other transfers
    // too and stays with its owner.
    if (m_ownsConnection) {
        delete m_connection;
        m_connection = nullptr;
        m_ownsConnection = false;
    }
}

void ZelkSendFileWorker::begin()
{
    // A cancel may have come before the start.
    if (m_ended)
        return;
    m_status.recipient = m_key;
    // A folder's entry already holds the sums over its files: a folder of three files and a single
    // file give 4.
    for (const ZelkTransFileInfo &entry : m_files) {
        m_status.totalFiles += entry.fileCount;
        m_status.totalBytes += entry.fileSize;
    }
    m_speedTimer = new QTimer(this);
    m_speedTimer->setInterval(SpeedTickMs);
    connect(m_speedTimer, &QTimer::timeout, this, &ZelkSendFileWorker::slotCalcSpeed);
    m_speedTimer->start();
    m_watchdog = new QTimer(this);
    m_watchdog->setSingleShot(true);
    m_peerWaitMs = ZelkFileTransConstants::peerWaitMs();
    m_watchdog->setInterval(m_peerWaitMs);
    connect(m_watchdog, &QTimer::timeout, this, &ZelkSendFileWorker::slotPeerSilent);

    if (m_direct) {
        m_connection = new TCPServiceClientConnection;
        m_ownsConnection = true;
    } else if (!m_connection) {
        qWarning() << "no server connection to relay through";
        m_status.state = ZelkTransStatusInfo::Failed;
        report();
        end(5);
        return;
    } else {
        qDebug() << "transfer zhongzhuan";
    }
    // Asked before the signals are connected and before any attempt to connect, so an offer that
    // is too large ends the Send with nothing to undo.
    if (!m_connection->canOffer(m_files, m_description)) {
        // The frame builder would refuse the offer and the recipient would
        // never hear of it: nothing goes out, and the Send ends now.
        qWarning() << "offer to" << m_recipient.employeeId << "does not fit one message:" << m_files.size()
                   << "entries, description of" << m_description.size() << "characters";
        m_status.state = ZelkTransStatusInfo::Failed;
        report();
        end(ZelkSendFileManager::OfferTooLarge);
        return;
    }
    if (!m_direct) {
        // The relay has no connect time-out of its own.
        armWatchdog();
    }
    TCPServiceClientBasic *c = m_connection;
    connect(c, &TCPServiceClientBasic::sigTransferConnect, this, &ZelkSendFileWorker::slotOnSuccConnect);
    connect(c, &TCPServiceClientBasic::sigTransferVerify, this, &ZelkSendFileWorker::slotTransferVerify);
    connect(c, &TCPServiceClientBasic::sigTransferStart, this, &ZelkSendFileWorker::slotTransferStart);
    connect(c, &TCPServiceClientBasic::sigTransferFinished, this, &ZelkSendFileWorker::slotTransferFinished);
    connect(c, &TCPServiceClientBasic::sigFileEndSent, this, &ZelkSendFileWorker::slotFileEndSent);
    connect(c, QOverload<double, qlonglong, qlonglong, QString>::of(&TCPServiceClientBasic::sigBytesArrived), this,
            &ZelkSendFileWorker::slotBytesArrived);
    connect(c, &TCPServiceClientBasic::sigTransferDisConnect, this, &ZelkSendFileWorker::slotDisConnect);
    connect(c, &TCPServiceClientBasic::sigTransferBroken, this, &ZelkSendFileWorker::slotTransferBroken);
    connect(c, &TCPServiceClientBasic::sigTransferFailed, this, &ZelkSendFileWorker::slotTransferFailed);

    m_status.state = ZelkTransStatusInfo::Connecting;
    report();
    // A direct manager calls begin() before its event loop runs, so the first attempt starts once
    // exec() is entered.
    QTimer::singleShot(0, this, &ZelkSendFileWorker::slotStartConnecting);
}

void ZelkSendFileWorker::report()
{
    emit sigUpdateTransStatusInfo(m_status);
}

bool ZelkSendFileWorker::foreign(const QString &dst) const
{
    // The server connection carries every relayed transfer at once.
    return !m_direct && dst != m_recipient.employeeId;
}

void ZelkSendFileWorker::armWatchdog()
{
    // Each call starts the full wait anew. It does nothing while either wait flag is set, so a
    // caller that wants the bound back clears the flag first.
    if (m_watchdog && !m_ended && !m_waitingForUser && !m_waitingForDigest)
        m_watchdog->start(m_peerWaitMs);
}

void ZelkSendFileWorker::end(int result)
{
    if (m_ended)
        return;
    // Set before the calls below, so that a signal raised from inside cancelTransfer() finds the
    // worker ended and cannot change the result.
    m_ended = true;
    m_result = result;
    // The server connection forgets this recipient (told already where he
    // had to be).
    if (!m_direct && m_connection)
        m_connection->cancelTransfer(&m_recipient, m_current.fileFlag, true);
    // The timers do not exist yet when a cancel comes before begin().
    if (m_speedTimer)
        m_speedTimer->stop();
    if (m_watchdog)
        m_watchdog->stop();
    // Last, because the manager reads result() and notTakenText() as soon as its event loop
    // returns.
    m_thread->quit();
}

void ZelkSendFileWorker::slotStartConnecting()
{
    if (m_ended)
        return;
    m_addresses = m_recipient.ipv4List;
    ZelkTransHistoryDBManager db;
    ST_EmployeeInfo stored;
    stored.employeeId = m_recipient.employeeId;
    db.QueryEmployeeInfoByEmpId(stored);
    // The address kept from an earlier Send is tried first, if the recipient still lists it.
    m_recipient.lastIpv4 = stored.lastIpv4;
    connectNextReceiverIp();
}

void ZelkSendFileWorker::tryAddress(quint32 address)
{
    qDebug() << "employeeID:" << m_recipient.realName << "IP:" << QHostAddress(address).toString()
             << "employeeID:" << m_recipient.employeeId;
    QString id = m_recipient.employeeId;
    m_triedAddress = address;
    m_connection->setHostAddr(QHostAddress(address), ZelkFileTransConstants::peerPort(), id);
}

void ZelkSendFileWorker::connectNextReceiverIp()
{
    if (m_ended || m_status.state != ZelkTransStatusInfo::Connecting)
        return;
    // Below zero only on the first call. With the addresses A, B, C and B stored, the attempts are
    // B, A, B, C.
    if (m_nextIndex < 0) {
        m_nextIndex = 0;
        if (m_recipient.lastIpv4 && m_addresses.contains(m_recipient.lastIpv4)) {
            tryAddress(m_recipient.lastIpv4);
            return;
        }
    }
    if (m_nextIndex < m_addresses.size()) {
        // Kept in the record before the attempt, so that after a verification slotTransferVerify()
        // stores the address that is in use.
        m_recipient.lastIpv4 = m_addresses.at(m_nextIndex++);
        tryAddress(m_recipient.lastIpv4);
        return;
    }
    if (m_direct) {
        // No address to try at all: the server is the only way left.
        qDebug() << "no address for" << m_recipient.employeeId;
        end(6);
        emit sigWantsRelay();
    } else {
        // The server finds a relayed peer by its id, not by an address.
        tryAddress(0);
    }
}

void ZelkSendFileWorker::slotTransferFailed(QAbstractSocket::SocketError error)
{
    if (m_ended)
        return;
    if (error == QAbstractSocket::ConnectionRefusedError)
        qDebug() << "connecttion failed";
    qDebug() << "transfer failed" << error;
    // The signal names no recipient: a failure of the server connection ends each relayed worker
    // connected to it.
    if (!m_direct) {
        m_status.state = ZelkTransStatusInfo::Stopped;
        report();
        end(1);
        return;
    }
    // Once verified, a direct Send does not go on to other addresses; a lost link ends it through
    // slotDisConnect().
    if (m_status.state != ZelkTransStatusInfo::Connecting)
        return;
    if (m_nextIndex < m_addresses.size()) {
        // From the event loop, so one attempt's signals end before the next.
        QTimer::singleShot(0, this, &ZelkSendFileWorker::connectNextReceiverIp);
        return;
    }
    qDebug() << "tread quit";
    // For code 6 the manager holds back sigThreadFinished, so sigWantsRelay is what tells the
    // outside that the direct way has failed.
    end(6);
    emit sigWantsRelay();
}

bool ZelkSendFileWorker::reachesOwnListener() const
{
    // This host's address on the port this process listens on: the link
    // leads to our own listener.
    const quint16 own = TCPServiceServerListen::listeningPort();
    // Both address and port have to match: on another port, this host's address leads to some
    // other listener than ours. Port 0 counts as not listening.
    return own != 0 && own == ZelkFileTransConstants::peerPort() && isOwnIPv4(m_triedAddress);
}

void ZelkSendFileWorker::slotOnSuccConnect(QString dstEmployyID)
{
    if (m_ended || foreign(dstEmployyID))
        return;
    armWatchdog();
    m_connection->startTransferVerify(&m_recipient);
    m_result = 0;
}

void ZelkSendFileWorker::slotTransferVerify(bool ok, QString dstEmp, QString strErrMsg)
{
    if (m_ended || foreign(dstEmp))
        return;
    if (!ok && m_direct && m_status.state == ZelkTransStatusInfo::Connecting && reachesOwnListener()) {
        // The address leads back to this host (a colleague's stale or
        // loopback address): our own listener refused, not the colleague.
        qWarning() << "verification refused by this host's own address" << QHostAddress(m_triedAddress).toString()
                   << "for" << m_recipient.employeeId << "- next address";
        slotTransferFailed(QAbstractSocket::ConnectionRefusedError);
        return;
    }
    if (!ok) {
        m_status.state = ZelkTransStatusInfo::VerifyRefused;
        report();
        // slotCancelTrans() ends with whatever m_result holds, so the code is set before it is
        // called.
        m_result = strErrMsg == QStringLiteral("is sending") ? 7 : 3;
        slotCancelTrans();
        return;
    }
    {
        // Written only after the verification passed, so an address that merely accepted a link is
        // not remembered for this recipient. The block closes the database object before the offer
        // goes out.
        ZelkTransHistoryDBManager db;
        db.InsertEmployeeInfo(&m_recipient, true);
    }
    m_status.state = ZelkTransStatusInfo::WaitingForAccept;
    // The user's answer may take as long as the user likes.
    awaitReceivingUser();
    QString id = m_recipient.employeeId;
    m_connection->startTransferRequest(m_files, m_description, id);
}

void ZelkSendFileWorker::slotTransferStart(bool accepted, QString dstEmp, QString strErrMsg)
{
    if (m_ended || foreign(dstEmp))
        return;
    m_waitingForUser = false;
    armWatchdog();
    if (!accepted) {
        // A reason is the receiving program's, not its user's no.
        const ZelkOfferRefusal refusal = ZelkOfferRefusal::fromWire(strErrMsg);
        // Either state replaces WaitingForAccept before slotCancelTrans() looks at it, so a direct
        // recipient who has just declined gets no break-off.
        m_status.state = refusal.isSet() ? ZelkTransStatusInfo::Failed : ZelkTransStatusInfo::Refused;
        report();
        m_result = refusal.isSet() ? ZelkSendFileManager::NotTaken : 2;
        m_notTaken = refusal.senderText();
        slotCancelTrans();
        return;
    }
    // An offer of nothing is complete as it stands.
    if (!startNextFile())
        complete();
}

bool ZelkSendFileWorker::startNextFile()
{
    if (m_position >= m_order.size())
        return false;
    // A copy, so that the digest can be filled in without touching m_files. m_position still names
    // this file until sendCurrentFile() really sends it.
    m_current = *m_order.at(m_position);
    sendCurrentFile();
    return true;
}

void ZelkSendFileWorker::sendCurrentFile()
{
    // Digests are found by position, so they are used only if their list is as long as ours;
    // otherwise the file goes with the MD5 text it carries.
    if (m_digests && m_digests->count() == m_order.size()) {
        QString md5;
        if (!m_digests->take(m_position, &md5)) {
            // Hashing, not the peer, holds the file up: no peer time-out.
            m_waitingForDigest = true;
            if (m_watchdog)
                m_watchdog->stop();
            return;
        }
        m_current.fileMd5 = md5;
    }
    m_waitingForDigest = false;
    // The receiver may read a file of its own and ask its user before it
    // answers: no time bound but the link's (a receiver that is gone drops it).
    awaitReceivingUser();
    // Moved on before the call: if the file's end is signalled from inside it, startNextFile()
    // takes the next file and not this one again.
    ++m_position;
    QString id = m_recipient.employeeId;
    m_connection->startTransferFile(m_current, id);
}

void ZelkSendFileWorker::slotDigestReady(int index)
{
    // Signals for other files are ignored. Waiting at position 2, the worker passes over 0 and 1;
    // at 2 it runs sendCurrentFile() again, and take() now succeeds.
    if (m_ended || !m_waitingForDigest || index != m_position)
        return;
    sendCurrentFile();
}

void ZelkSendFileWorker::slotFileEndSent(QString dstEmployyID)
{
    if (m_ended || foreign(dstEmployyID))
        return;
    // The final move at the receiver may ask its user first.
    awaitReceivingUser();
}

void ZelkSendFileWorker::awaitReceivingUser()
{
    m_waitingForUser = true;
    if (m_watchdog)
        m_watchdog->stop();
}

void ZelkSendFileWorker::slotTransferFinished(bool ok, QString dstEmployyID)
{
    if (m_ended || foreign(dstEmployyID))
        return;
    // Cleared before armWatchdog(), which would do nothing otherwise.
    m_waitingForUser = false;
    armWatchdog();
    if (!ok) {
        // The file could not be sent or the receiver did not take it
        // (digest mismatch, no partial file): the Send has failed.
        qWarning() << "send of" << m_current.filePath << "failed";
        // Told here, while the link is up; the call in end() only makes the server connection drop
        // the recipient.
        m_connection->cancelTransfer(&m_recipient, m_current.fileFlag, false);
        m_status.state = ZelkTransStatusInfo::Failed;
        report();
        end(5);
        return;
    }
    // The size moves to the finished bytes as currentBytes goes to 0, so slotCalcSpeed() does not
    // count the file twice.
    m_status.doneBytes += m_current.fileSize;
    m_status.doneFiles += 1;
    m_status.currentBytes = 0;
    if (!startNextFile())
        complete();
}

void ZelkSendFileWorker::slotBytesArrived(double, qlonglong sent, qlonglong, QString dstEmp)
{
    if (m_ended || foreign(dstEmp))
        return;
    // A data frame left: its acknowledgement needs nobody's answer.
    m_waitingForUser = false;
    armWatchdog();
    // Until the first data frame the state stays WaitingForAccept, even after the offer was
    // accepted; slotCancelTrans() therefore treats both states alike.
    m_status.state = ZelkTransStatusInfo::Transferring;
    m_status.currentName = m_current.fileName;
    m_status.currentBytes = sent;
    m_status.currentSize = m_current.fileSize;
    report();
}

void ZelkSendFileWorker::slotDisConnect(QString dstEmp)
{
    if (m_ended || foreign(dstEmp))
        return;
    m_status.state = ZelkTransStatusInfo::Stopped;
    report();
    // A direct link is gone and carries no more messages; over the server the recipient can still
    // be told.
    if (!m_direct)
        m_connection->cancelTransfer(&m_recipient, m_current.fileFlag, false);
    end(3);
}

void ZelkSendFileWorker::slotTransferBroken(QString dstEmployyID, int flag)
{
    if (m_ended || foreign(dstEmployyID) || flag != 1)
        return;
    m_status.state = ZelkTransStatusInfo::Stopped;
    report();
    m_result = 1;
    slotCancelTrans();
}

void ZelkSendFileWorker::slotPeerSilent()
{
    if (m_ended || m_waitingForUser || m_waitingForDigest)
        return;
    qWarning() << "peer" << m_recipient.employeeId << "silent for" << m_watchdog->interval() << "ms";
    if (!m_direct && m_status.state == ZelkTransStatusInfo::Connecting) {
        // The server link never came up signed in: the relay failed.
        m_status.state = ZelkTransStatusInfo::Stopped;
        report();
        end(1);
        return;
    }
    // While Connecting, no verification has passed, so there is no transfer to break off. This
    // ends the Send with 5 and tries no further address.
    if (m_status.state != ZelkTransStatusInfo::Connecting)
        m_connection->cancelTransfer(&m_recipient, m_current.fileFlag, false);
    m_status.state = ZelkTransStatusInfo::Failed;
    report();
    end(5);
}

void ZelkSendFileWorker::slotCalcSpeed()
{
    if (m_ended)
        return;
    // Finished files plus the part of the current one: from 3,000,000 at the last tick to
    // 5,000,000 now gives a speed of 2,000,000.
    const qint64 total = m_status.doneBytes + m_status.currentBytes;
    m_status.speed = double(total - m_lastTotal);
    report();
    m_lastTotal = total;
}

void ZelkSendFileWorker::complete()
{
    writeHistory();
    // Sent has to be set before slotCancelTrans(): it then sends a direct peer nothing and has the
    // server connection drop the recipient quietly.
    m_status.state = ZelkTransStatusInfo::Sent;
    report();
    m_result = 0;
    slotCancelTrans();
}

void ZelkSendFileWorker::writeHistory()
{
    ZelkTransHistoryDBManager().recordTransfer(&m_recipient, QStringLiteral("发送"), m_description, m_files);
}

void ZelkSendFileWorker::slotCancelTrans()
{
    if (m_ended)
        return;
    const int state = m_status.state;
    // A direct worker whose manager is being deleted does not wait for the
    // break-off to be written.
    const bool leaving = m_direct && m_thread->isInterruptionRequested();
    // A direct peer hears of the end only if an offer or a file is under way, while the server
    // connection is called in each state. The last argument is true where no break-off should be
    // written: after a complete Send, or when the manager is being deleted.
    if (state == ZelkTransStatusInfo::Transferring || state == ZelkTransStatusInfo::WaitingForAccept || !m_direct)
        m_connection->cancelTransfer(&m_recipient, m_current.fileFlag, state == ZelkTransStatusInfo::Sent || leaving);
    end(m_result);
}

void ZelkSendFileWorker::slotCancelTransYouself()
{
    if (m_ended)
        return;
    // The state is left as it is, since slotCancelTrans() needs it to tell whether the peer has to
    // hear of the cancel.
    m_result = 4;
    slotCancelTrans();
}
