/*
 * Receives files over one accepted TCP link and answers each request of the sender. receiveFile
 * cuts the bytes into frames: file data goes out at once through onPayload, other messages through
 * the signals of m_events to the slots here. The order is verification, one offer, then a start,
 * data and an end for each file; the offer, start and end are passed on as signals, and whoever
 * handles them answers through the matching Send method. awaitPeer and awaitSelf switch the
 * silence timer with the turn. m_receiving tells whether payload belongs to a file, and m_closed
 * stops reading and writing.
 */
#include "FileTrans/Connection/TCPServiceServerConnection.h"

#include "FileTrans/ProtoClass/ZelkFrame.h"
#include "FileTrans/Records/ST_EmployeeInfoTansfer.h"
#include "FileTrans/Records/ZelkFileTransConstants.h"
#include "FileTrans/Records/ZelkLocalIdentity.h"
#include "FileTrans/Connection/ZelkTCPTransferClientEvents.h"
#include "Platform/PlatformSocketWrite.h"

#include "Compositive.pb.h"

#include <QDebug>
#include <QTimer>

#include <limits>

namespace {

// A full data frame of 1 MiB (1048576 bytes) therefore takes at least four reads, and its payload
// is passed on in pieces instead of being held until the frame is complete.
constexpr int ReadBufferSize = 256 * 1024;

// Tells the reader, from the header alone, which frames have their payload handed out in pieces.
// The partial parse accepts a header that lacks required fields; one that does not parse at all
// counts as no data frame and is left to the normal decoding.
bool isDataFrame(const char *header, int length)
{
    Zelk::CP_Message envelope;
    return envelope.ParsePartialFromArray(header, length)
           && envelope.msgtype() == Zelk::TYPE_TRANSFERFILEDATA_REQUEST;
}

} // namespace

// Takes over the socket, which the destructor releases. The peer address is copied now because a
// QTcpSocket forgets it once disconnected. Bytes already waiting would raise no new readyRead, so
// a first read is queued; being queued, it also leaves the creator time to connect to the signals.
TCPServiceServerConnection::TCPServiceServerConnection(QTcpSocket *socket)
    : m_socket(socket)
    , m_peerAddress(socket->peerAddress())
{
    m_events = new ZelkTCPTransferClientEvents;
    // Every answer is waited for by the sender: no Nagle wait.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_reader.setPayloadFilter(isDataFrame);
    m_peerTimer = new QTimer(this);
    m_peerTimer->setSingleShot(true);
    m_peerTimer->setInterval(ZelkFileTransConstants::peerWaitMs());
    connect(m_peerTimer, &QTimer::timeout, this, [this] {
        qWarning() << "peer link: the sender fell silent";
        QString none;
        // The break-off has to be written before closeLink, since write refuses everything once
        // m_closed is set.
        SendFileTransferBroken(1, none);
        emit sigTransferFailed(QAbstractSocket::SocketTimeoutError);
        closeLink("sender silent");
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &TCPServiceServerConnection::receiveFile);
    connect(m_socket, &QTcpSocket::disconnected, this, &TCPServiceServerConnection::onDisConnectionon);
    // Qt also raises this error signal when the other end closes the connection normally
    // (RemoteHostClosedError), so sigTransferFailed may come before sigTransferDisConnect on an
    // ordinary close.
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &TCPServiceClientBasic::sigTransferFailed);
    connect(m_events, &ZelkTCPTransferClientEvents::sigVerifyRequest, this,
            &TCPServiceServerConnection::slotVerifyRequest);
    connect(m_events, &ZelkTCPTransferClientEvents::sigSendFileRequest, this,
            &TCPServiceServerConnection::slotSendFileRequest);
    connect(m_events, &ZelkTCPTransferClientEvents::sigStartTransferFileRequest, this,
            &TCPServiceServerConnection::slotStartTransferFileRequest);
    connect(m_events, &ZelkTCPTransferClientEvents::sigTransferFileDataRequest, this,
            &TCPServiceServerConnection::slotStartTransferDataRequest);
    connect(m_events, &ZelkTCPTransferClientEvents::sigTransferFileSuccessRequest, this,
            &TCPServiceServerConnection::slotSendFilefinishedRequest);
    connect(m_events, &ZelkTCPTransferClientEvents::sigTransferFileBrokenRequest, this,
            &TCPServiceServerConnection::slotTransferFileBrokenRequest);
    // A link that never verifies is closed; one that closes before it
    // offered anything goes away (no window will ever retire it).
    m_verifyTimer = new QTimer(this);
    m_verifyTimer->setSingleShot(true);
    connect(m_verifyTimer, &QTimer::timeout, this, [this] { closeLink("not verified in time"); });
    // Incoming bytes restart the silence timer but not this one, so a sender that keeps talking
    // without verifying is still cut off. A failed verification leaves it running too.
    m_verifyTimer->start(ZelkFileTransConstants::peerVerifyMs());
    m_clock.start();
    awaitPeer();
    // Bytes that came with the connection itself.
    if (m_socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &TCPServiceServerConnection::receiveFile);
}

TCPServiceServerConnection::~TCPServiceServerConnection()
{
    // No slot may run any more from here on, as flush and abort can still raise signals.
    m_socket->disconnect();
    // An answer written just before the owner let go (a refusal as the
    // window closes) still goes out; abort would drop it.
    m_socket->flush();
    m_socket->abort();
    // Deferred deletion, because the owner may let go of this object from a slot that one of these
    // two is still calling.
    m_socket->deleteLater();
    m_events->deleteLater();
    m_reader.reset();
}

QHostAddress TCPServiceServerConnection::peerAddress() const
{
    return m_peerAddress;
}

QString TCPServiceServerConnection::localEmployeeId()
{
    ST_EmployeeInfoTansfer local;
    ZelkLocalIdentity::current(local);
    return local.employeeId;
}

bool TCPServiceServerConnection::write(const ZelkMessagePtr &message, Zelk::MSGType type)
{
    if (m_closed)
        return false;
    ZelkByteArrayPtr frame = ZelkFrame::build(message, type);
    if (!frame)
        return false;
    // Out now, not on the next pass of the event loop: the sender waits
    // for every answer.
    return PlatformSocketWrite::writeNow(m_socket, frame->data(), frame->length());
}

// Closes in two steps. The flags change at once, so reading and writing stop and a second call
// keeps the first reason; the socket itself is aborted on the next pass of the event loop.
void TCPServiceServerConnection::closeLink(const char *why)
{
    if (m_closed)
        return;
    qWarning() << "peer link closed:" << why;
    m_closed = true;
    m_receiving = false;
    m_peerTimer->stop();
    m_reader.reset();
    // Queued, so that no reader is inside a dispatch when the close is seen.
    QTimer::singleShot(0, this, [this] {
        m_socket->flush(); // a break-off written just before still leaves
        m_socket->abort();
        // The abort usually reports the disconnect by itself; this covers a socket that was no
        // longer connected.
        if (!m_disconnected)
            onDisConnectionon();
    });
}

// Marks the turn of the sender: from now on it has one full interval to send something.
void TCPServiceServerConnection::awaitPeer()
{
    if (!m_closed)
        m_peerTimer->start();
}

// Marks the turn of this side, for instance while the user decides about an offer. The sender is
// rightly silent then, so its timer must not run out.
void TCPServiceServerConnection::awaitSelf()
{
    m_peerTimer->stop();
}

void TCPServiceServerConnection::receiveFile()
{
    // A dispatch may run a nested event loop; the outer call picks up what
    // arrives meanwhile.
    if (m_reading)
        return;
    m_reading = true;
    if (m_readBuffer.isEmpty())
        m_readBuffer.resize(ReadBufferSize);
    while (!m_closed && m_socket->bytesAvailable() > 0) {
        // Into the same buffer each time: a fresh one per read (readAll)
        // cost more in page faults than the copy itself.
        const qint64 n = m_socket->read(m_readBuffer.data(), m_readBuffer.size());
        if (n <= 0)
            break;
        qDebug() << "Transfer recieved" << n;
        // Any bytes count as a sign of life, but a stopped timer stays stopped: what arrives
        // during the turn of this side must not start it.
        if (m_peerTimer->isActive())
            m_peerTimer->start();
        m_reader.append(m_readBuffer.constData(), int(n));
        ZelkByteArray frame;
        ZelkFrameReader::Piece piece;
        // Takes every piece and frame out of the reader before the next read. The loop ends when
        // more bytes are needed, on a failure, or when a slot has closed the link.
        for (;;) {
            const ZelkFrameReader::Status status = m_reader.next(&frame, &piece);
            if (status == ZelkFrameReader::PayloadPiece) {
                onPayload(piece.data, piece.length);
            } else if (status == ZelkFrameReader::FrameReady) {
                if (!ZelkFrame::decode(m_events, IZelkEvents::contextOf(this), frame.data(), frame.length())) {
                    closeLink("frame breaks the layout");
                    break;
                }
            } else {
                if (status == ZelkFrameReader::Failed)
                    closeLink("frame over its bounds");
                break;
            }
            if (m_closed)
                break;
        }
    }
    // Cleared before the deferred work runs, because slotWaitFinshed does nothing while
    // isReading() holds.
    m_reading = false;
    readerReturned();
}

void TCPServiceServerConnection::onPayload(const char *data, int length)
{
    if (!m_receiving)
        return; // after Skip, or before any start: not for a file
    // Only the part after the resume offset may still come. With a size of 1000 and an offset of
    // 400 that is 600 bytes: after 500 received, a piece of 200 makes 700 and ends the link, and
    // nothing of that piece is passed on.
    if (m_payloadReceived + length > m_fileSize - m_resumeOffset) {
        QString none;
        SendFileTransferBroken(1, none);
        emit sigTransferFailed(QAbstractSocket::UnknownSocketError);
        closeLink("data beyond the announced size");
        return;
    }
    m_payloadReceived += length;
    caclSpeed(m_resumeOffset + m_payloadReceived, m_fileSize, data, length);
}

// Besides the speed this hands the file bytes themselves to the listener. The speed is in bytes
// per millisecond since the start answer, counting the resumed part: 1500000 bytes after 300 ms
// give 5000. The elapsed time is taken as at least 1 to avoid a division by zero.
void TCPServiceServerConnection::caclSpeed(qint64 done, qint64 total, const char *data, qint64 length)
{
    const qint64 elapsed = qMax<qint64>(1, m_clock.elapsed());
    const double speed = double(done) / double(elapsed);
    emit sigBytesArrived(speed, done, total, data, length, QString());
}

void TCPServiceServerConnection::slotVerifyRequest(const Zelk::p2p_verify_Request &req)
{
    auto response = QSharedPointer<Zelk::p2p_verify_Response>::create();
    const QString verified = QString::fromStdString(req.verifieduser());
    // An empty id is refused even if the local id is empty too, as the two would otherwise match.
    if (verified != localEmployeeId() || verified.isEmpty()) {
        response->set_result(Zelk::p2p_verify_Response::VERIFYFAILED);
        response->set_errormsg("not the dst usrer");
        // A failed attempt also takes back an earlier success, so an offer is refused until a
        // verification succeeds again.
        m_verifiedUser.clear();
    } else {
        response->set_result(Zelk::p2p_verify_Response::SUCCESS);
        response->set_errormsg("");
        m_verifiedUser = QString::fromStdString(req.requestuser());
        m_verifyTimer->stop();
    }
    write(response, Zelk::TYPE_VERIFY_RESPONSE);
    awaitPeer();
    qDebug() << "verify Request";
}

void TCPServiceServerConnection::slotSendFileRequest(const Zelk::p2p_SendFile_Request &offer)
{
    qDebug() << "SendFile Request";
    // Only the user who passed the verification may offer, once per link.
    const QString from = QString::fromStdString(offer.userid());
    // A refused offer does not set m_offered, so a sender may still verify and make its one offer
    // afterwards.
    if (m_offered || m_verifiedUser.isEmpty() || from != m_verifiedUser) {
        qWarning() << "peer link: offer refused, sender" << from << "verified as" << m_verifiedUser;
        QString none;
        SendFileRespose(true, none);
        return;
    }
    m_offered = true;
    awaitSelf();
    emit sigRecieveFile(offer);
}

void TCPServiceServerConnection::SendFileRespose(bool refused, QString &, const QString &reason)
{
    auto response = QSharedPointer<Zelk::p2p_SendFile_Response>::create();
    response->set_result(refused ? Zelk::p2p_SendFile_Response::REFUSED : Zelk::p2p_SendFile_Response::SUCCESS);
    response->set_errormsg(refused ? reason.toStdString() : std::string());
    write(response, Zelk::TYPE_SENDFILE_RESPONSE);
    awaitPeer();
    qDebug() << "send TransferFile finshed";
}

void TCPServiceServerConnection::slotStartTransferFileRequest(const Zelk::p2p_StartTransferFile_Request &req)
{
    // Until the start is answered, payload belongs to no file and is dropped by onPayload.
    m_receiving = false;
    awaitSelf();
    // Handled as the reader returns, like the end: the sender waits for
    // the answer, so nothing follows in what was read, and no pass of the
    // event loop lies between the request and its answer.
    deliverAfterReading([this, req] {
        // A size beyond the signed range is cut to its maximum, as a negative one would break the
        // limit in onPayload. It is set before the signal because SendFileStartRespose bounds the
        // resume offset by it.
        m_fileSize = qint64(qMin<quint64>(req.filetotalsize(), quint64(std::numeric_limits<qint64>::max())));
        emit sigClientTransferFileStart(req, QString());
    });
    qDebug() << "Start TransferFile Request";
}

void TCPServiceServerConnection::SendFileStartRespose(qint64 fileAddr,
                                                      Zelk::p2p_StartTransferFile_Reponse_Result result, QString &)
{
    auto response = QSharedPointer<Zelk::p2p_StartTransferFile_Reponse>::create();
    response->set_result(result);
    response->set_errormsg("");
    response->set_fileaddr(quint64(qMax<qint64>(0, fileAddr)));
    write(response, Zelk::TYPE_STARTTRANSFERFILE_RESPONSE);
    m_clock.restart();
    // Every result except Skip and Error opens the file for payload, which matches the sender: it
    // sends data in exactly those cases.
    m_receiving = result != Zelk::p2p_StartTransferFile_Reponse::Skip
                  && result != Zelk::p2p_StartTransferFile_Reponse::Error;
    m_payloadReceived = 0;
    // A negative address counts as 0 and one past the end as the file size: with 1000 bytes and an
    // address of 1500, the offset is 1000 and no payload is accepted. The sender limits the
    // address it receives in the same way.
    m_resumeOffset = qBound<qint64>(0, fileAddr, m_fileSize);
    awaitPeer();
    qDebug() << "Start TransferFile Reponse";
}

// Runs when a data frame is complete. Its payload has already gone through onPayload, so the
// arguments are not needed. The answer is the cue for the next chunk; if onPayload closed the
// link, write sends nothing.
void TCPServiceServerConnection::slotStartTransferDataRequest(const char *, int)
{
    auto response = QSharedPointer<Zelk::p2p_TransferFileData_Response>::create();
    response->set_result(Zelk::p2p_TransferFileData_Response::OK);
    response->set_errormsg("");
    write(response, Zelk::TYPE_TRANSFERFILEDATA_RESPONSE);
    awaitPeer();
    qDebug() << "Transfer recieved p2p_TransferFileData_Response";
}

void TCPServiceServerConnection::slotSendFilefinishedRequest(const Zelk::p2p_TransferFileSuccess_Request &req)
{
    awaitSelf();
    deliverAfterReading([this, req] {
        m_pendingEnd = req;
        slotWaitFinshed();
    });
}

void TCPServiceServerConnection::slotWaitFinshed()
{
    if (isReading())
        return;
    m_receiving = false;
    // Copied, so that the listeners keep a stable message even if m_pendingEnd changes while the
    // signal is handled.
    const Zelk::p2p_TransferFileSuccess_Request end = m_pendingEnd;
    emit sigTransferFileFinshed(end, QString());
    qDebug() << "one TransferFile finished";
}

void TCPServiceServerConnection::SendFileFinshiedRespose(bool ok, QString &errorText, QString &)
{
    auto response = QSharedPointer<Zelk::p2p_TransferFileSuccess_Response>::create();
    response->set_result(ok ? Zelk::p2p_TransferFileSuccess_Response::Finished
                            : Zelk::p2p_TransferFileSuccess_Response::Error);
    response->set_errormsg(errorText.toStdString());
    write(response, Zelk::TYPE_TRANSFERFILESUCCESS_RESPONSE);
    awaitPeer();
    // Emitted after the answer has been handed to the socket, and only for a file that was
    // accepted.
    if (ok)
        emit sigTransferFileResponeFinshed(QString());
    qDebug() << "send one TransferFile finished";
}

void TCPServiceServerConnection::slotTransferFileBrokenRequest(const Zelk::p2p_TransferFileBroken_Request &req)
{
    // The link stays open after a break-off from the sender; a new start request can follow on it.
    m_receiving = false;
    emit sigTransferBroken(QString(), int(req.fileflag()));
    qDebug() << " TransferFile broken";
}

void TCPServiceServerConnection::SendFileTransferBroken(int fileFlag, QString &)
{
    auto request = QSharedPointer<Zelk::p2p_TransferFileBroken_Request>::create();
    request->set_fileflag(quint32(fileFlag));
    write(request, Zelk::TYPE_TRANSFERFILEBROKEN_REQUEST);
    // Chunks that were already on their way when the break-off left are no longer passed on.
    m_receiving = false;
    qDebug() << "send TransferFile broken";
}

void TCPServiceServerConnection::onDisConnectionon()
{
    // Reached from the socket's own signal and from the queued step of closeLink; the flag makes
    // sure that the end of the link is reported once.
    if (m_disconnected)
        return;
    qDebug() << "Transfer recieve connection disconnect";
    m_disconnected = true;
    m_closed = true;
    m_receiving = false;
    m_peerTimer->stop();
    m_verifyTimer->stop();
    emit sigTransferDisConnect(QString());
    if (!m_offered) {
        // Nothing for a window to show: the listen service lets it go
        // (after this emission has returned).
        QTimer::singleShot(0, this, [this] { emit sigRemoveServerListen(this); });
    }
}
