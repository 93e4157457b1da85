/*
 * Sends files to a receiver over one TCP link, paced by the receiver's answers. setHostAddr opens
 * the link; verify, offer and start requests go out as the caller asks, and the answers come back
 * through ReadStructDataAndShow, the frame reader and the signals of m_events. A start answer sets
 * m_sending; from then on StartTransferFileResponse sends one data frame per call and each data
 * answer triggers the next, until the end request goes out and its answer finishes the file.
 * m_connecting and m_linkUp decide which socket signals still count, while m_stopped holds data
 * back after a pause, cancel or failure.
 */
#include "FileTrans/Connection/TCPServiceClientConnection.h"

#include "Common/system/ZelkSettingsValues.h"
#include "FileTrans/Connection/ZelkWireText.h"
#include "FileTrans/ProtoClass/ZelkFrame.h"
#include "FileTrans/ProtoClass/ZelkMessageCodec.h"
#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Records/ST_EmployeeInfoTansfer.h"
#include "FileTrans/Records/ZelkFileTransConstants.h"
#include "FileTrans/Records/ZelkLocalIdentity.h"
#include "FileTrans/Connection/ZelkTCPTransferClientEvents.h"
#include "Platform/PlatformSocketKeepAlive.h"
#include "Platform/PlatformSocketWrite.h"

#include <QDebug>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <limits>


namespace {

// Bound on the wait for a break-off to leave before the link is dropped.
constexpr int BrokenWriteTimeoutMs = 30000;

using ZelkWireText::text;
using ZelkWireText::utf8;

ST_EmployeeInfoTansfer localUser()
{
    ST_EmployeeInfoTansfer local;
    ZelkLocalIdentity::current(local);
    return local;
}

ZelkMessagePtr brokenRequest(int fileFlag)
{
    auto req = QSharedPointer<Zelk::p2p_TransferFileBroken_Request>::create();
    req->set_fileflag(quint32(fileFlag));
    return req;
}

} // namespace

TCPServiceClientConnection::TCPServiceClientConnection()
    : m_socket(new QTcpSocket(this))
    , m_events(new ZelkTCPTransferClientEvents)
{
    // Both fields stay 0 in every data frame: the receiver counts payload bytes from the offset of
    // its own start answer and takes no position from the single frame.
    auto header = QSharedPointer<Zelk::p2p_TransferFileData_Request>::create();
    header->set_fileflag(0);
    header->set_fileaddr(0);
    const ZelkByteArrayPtr encoded = ZelkMessageCodec::encode(header, Zelk::TYPE_TRANSFERFILEDATA_REQUEST);
    m_dataHeaderLength = encoded ? encoded->length() : 0;
    m_frame.resize(int(ChunkSize));
    qToBigEndian(quint16(m_dataHeaderLength), m_frame.data() + ZelkFrame::LengthFieldSize);
    if (encoded)
        memcpy(m_frame.data() + ZelkFrame::LengthFieldSize + ZelkFrame::HeaderFieldSize, encoded->data(),
               size_t(m_dataHeaderLength));

    m_connectTimer = new QTimer(this);
    m_connectTimer->setSingleShot(true);
    connect(m_connectTimer, &QTimer::timeout, this, &TCPServiceClientConnection::slotSocketConnectedTimeout);

    connect(m_socket, &QTcpSocket::connected, this, &TCPServiceClientConnection::OnSuccConnect);
    connect(m_socket, &QTcpSocket::disconnected, this, &TCPServiceClientConnection::onDisConnectionon);
    connect(m_socket, &QTcpSocket::readyRead, this, &TCPServiceClientConnection::ReadStructDataAndShow);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &TCPServiceClientConnection::slotSocketError);
    connect(m_events, &ZelkTCPTransferClientEvents::sigVerifyResponse, this,
            &TCPServiceClientConnection::slotVerifyResponse);
    connect(m_events, &ZelkTCPTransferClientEvents::sigSendFileResponse, this,
            &TCPServiceClientConnection::slotSendFileResponse);
    connect(m_events, &ZelkTCPTransferClientEvents::sigTransferFileBrokenRequest, this,
            &TCPServiceClientConnection::slotTransferFileBrokenRequest);
    connect(m_events, &ZelkTCPTransferClientEvents::sigTransferFileSuccessResponse, this,
            &TCPServiceClientConnection::slotTransferFileSuccessResponse);
    connect(m_events, &ZelkTCPTransferClientEvents::sigStartTransferFileResponse, this,
            &TCPServiceClientConnection::slotStartTransferFileResponse);
    connect(m_events, &ZelkTCPTransferClientEvents::sigTransferFileDataResponse, this,
            &TCPServiceClientConnection::slotTransferFileDataResponse);
}

TCPServiceClientConnection::~TCPServiceClientConnection()
{
    // Detached first, so that closing the socket cannot call slots of an object that is being
    // destroyed. The socket itself is a child and goes with the base class.
    m_socket->disconnect(this);
    m_socket->disconnectFromHost();
    closeFile();
    delete m_events;
}

int TCPServiceClientConnection::connectWaitMs(const QString &setting)
{
    // Text that is no number converts to 0 and so gets the 5 s wait. A setting of 30 gives 30000
    // ms; 3000000 would give 3000000000 ms and is cut to 2147483647.
    const int seconds = setting.toInt();
    // The settings page takes any number up to INT_MAX seconds; a timer
    // waits at most INT_MAX milliseconds.
    return seconds <= 2 ? 5000 : int(std::min<qint64>(qint64(seconds) * 1000, std::numeric_limits<int>::max()));
}

int TCPServiceClientConnection::connectWaitMs()
{
    return connectWaitMs(configIniValue(QStringLiteral("Network/UserTimeout"), 5));
}

void TCPServiceClientConnection::setHostAddr(QHostAddress address, int port, QString &)
{
    m_stopped = false;
    m_port = quint16(port);
    m_address = address;
    // Drops a partial frame of the previous link, which would otherwise be joined to the first
    // bytes of the new one.
    m_reader.reset();
    // Cleared before the abort below: the disconnected signal it may raise then finds no link in
    // onDisConnectionon and reports nothing for the old one.
    m_linkUp = false;
    m_sending = false;
    // A fresh socket state for every attempt, so one attempt's late
    // signals cannot count for the next.
    m_socket->abort();
    // Port 0 leaves the choice of the local port to the system. A failed bind is only logged, and
    // the connect goes ahead from whatever address the system picks.
    const QHostAddress local = ZelkFileTransConstants::peerAddress();
    if (!local.isNull() && !m_socket->bind(local, 0))
        qWarning() << "Transfer connection: cannot bind" << local << m_socket->errorString();
    // Set before connectToHost, so that an error raised inside that call is already taken as the
    // outcome of this attempt.
    m_connecting = true;
    m_connectTimer->start(connectWaitMs());
    m_socket->connectToHost(address, quint16(port), QIODevice::ReadWrite);
    qDebug() << "Transfer connect to" << address << port;
}

void TCPServiceClientConnection::slotSocketConnectedTimeout()
{
    // Timeout, socket error and connect all test and clear m_connecting, so the first of them
    // settles the attempt and the others return without a second signal.
    if (!m_connecting)
        return;
    m_connecting = false;
    m_socket->abort();
    qDebug() << "Transfer connect timed out" << m_address << m_port;
    emit sigTransferFailed(QAbstractSocket::SocketTimeoutError);
}

void TCPServiceClientConnection::slotSocketError(QAbstractSocket::SocketError error)
{
    if (m_connecting) {
        m_connecting = false;
        m_connectTimer->stop();
        qDebug() << "Transfer connect failed" << m_address << m_port << error;
        m_socket->abort();
        emit sigTransferFailed(error);
        return;
    }
    // Once connected, the loss of the link is the one outcome.
    qDebug() << "Transfer socket error" << error << m_socket->errorString();
    // An error that leaves the socket connected is only logged. If the disconnected signal follows
    // as well, the cleared m_linkUp makes the second call do nothing.
    if (m_linkUp && m_socket->state() != QAbstractSocket::ConnectedState)
        onDisConnectionon();
}

void TCPServiceClientConnection::OnSuccConnect()
{
    if (!m_connecting)
        return;
    m_connecting = false;
    m_connectTimer->stop();
    m_linkUp = true;
    // Every message is answered before the next leaves: no Nagle wait.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Some answers wait for the receiving user, however long he takes; a
    // receiver that is gone is still noticed within the peer bound.
    PlatformSocketKeepAlive::arm(m_socket, ZelkFileTransConstants::peerWaitMs());
    qDebug() << "Transfer connection ok";
    emit sigTransferConnect(QString());
}

void TCPServiceClientConnection::onDisConnectionon()
{
    if (!m_linkUp)
        return;
    // Cleared before the signal goes out, so a listener that causes another disconnect from its
    // slot does not get a second report.
    m_linkUp = false;
    m_stopped = true;
    closeFile();
    qDebug() << "Transfer connection disconnect";
    emit sigTransferDisConnect(QString());
}

void TCPServiceClientConnection::dropLink(const char *why)
{
    qWarning() << "Transfer connection dropped:" << why;
    m_socket->abort();
    // The abort normally gets here through the disconnected signal already; the direct call covers
    // a socket that had no connection left to report.
    onDisConnectionon();
}

// Returns false when there is no link or the frame cannot be built. Of the callers here only
// SendFileTransferBroken looks at the result; the others rely on an answer, or on the loss of the
// link, to move on.
bool TCPServiceClientConnection::send(const ZelkMessagePtr &message, Zelk::MSGType type)
{
    if (!m_linkUp)
        return false;
    const ZelkByteArrayPtr frame = ZelkFrame::build(message, type);
    if (!frame) {
        qWarning() << "Transfer frame not built, type" << int(type);
        return false;
    }
    // Out now, not on the next pass of the event loop: every message of
    // the peer link is one the other side waits for.
    return PlatformSocketWrite::writeNow(m_socket, frame->data(), frame->length());
}

void TCPServiceClientConnection::startTransferVerify(ST_EmployeeInfo *peer)
{
    const ST_EmployeeInfoTansfer local = localUser();
    auto req = QSharedPointer<Zelk::p2p_verify_Request>::create();
    req->set_globalid(utf8(local.cloudId));
    // A null peer gives an empty user id, which the receiving end answers with VERIFYFAILED.
    req->set_verifieduser(utf8(peer ? peer->employeeId : QString()));
    req->set_requestuser(utf8(local.employeeId));
    send(req, Zelk::TYPE_VERIFY_REQUEST);
    qDebug() << "verify Request";
}

void TCPServiceClientConnection::slotVerifyResponse(const Zelk::p2p_verify_Response &resp)
{
    emit sigTransferVerify(resp.result() == Zelk::p2p_verify_Response::SUCCESS, QString(), text(resp.errormsg()));
    qDebug() << "verify Response";
}

void TCPServiceClientConnection::startTransferRequest(QMap<QString, ZelkTransFileInfo> files,
                                                      QString &description, QString &)
{
    // The receiver takes an offer only from the user named as requestuser in a verification that
    // succeeded, so startTransferVerify and its answer have to come first.
    send(offerRequest(localUser(), files, description), Zelk::TYPE_SENDFILE_REQUEST);
    qDebug() << "send file Request";
}

void TCPServiceClientConnection::slotSendFileResponse(const Zelk::p2p_SendFile_Response &resp)
{
    emit sigTransferStart(resp.result() == Zelk::p2p_SendFile_Response::SUCCESS, QString(),
                          text(resp.errormsg()));
    qDebug() << "send file Response";
}

void TCPServiceClientConnection::startTransferFile(ZelkTransFileInfo file, QString &)
{
    // Lifts the stop left by a pause, cancel or failure. A paused file is still open at this
    // point; it is closed and opened anew, and the receiver's start answer says where to go on.
    m_stopped = false;
    m_current = file;
    m_path = file.filePath;
    closeFile();
    m_file = new QFile(m_path);
    startTransferBegin();
}

void TCPServiceClientConnection::startTransferBegin()
{
    // Unbuffered: every read fills a frame directly, and the last one of a
    // file asks for no more than is left.
    if (!m_file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        failFile("source cannot be opened");
        return;
    }
    // The size is fixed here and announced to the receiver. All later counting uses this value, so
    // bytes appended to the file during the transfer are not sent.
    m_total = m_remaining = m_file->size();
    m_sent = 0;
    qDebug() << "Transfer send total" << m_total;

    const auto req = fileStartRequest(localUser(), m_current, m_path, m_total);
    // No data follows yet: the first frame waits for slotStartTransferFileResponse, which knows
    // the offset.
    send(req, Zelk::TYPE_STARTTRANSFERFILE_REQUEST);
    emit sigTransferFileStart(*req);
    qDebug() << "start file Request";
}

void TCPServiceClientConnection::slotStartTransferFileResponse(const Zelk::p2p_StartTransferFile_Reponse &resp)
{
    // An answer that arrives after a pause, cancel or failure must not start the data again.
    if (!m_file || !m_file->isOpen() || m_stopped)
        return;
    switch (resp.result()) {
    // A skipped file counts as finished successfully. m_sending was not set for it, so no end
    // request is sent and no end answer is expected.
    case Zelk::p2p_StartTransferFile_Reponse::Skip:
        closeFile();
        qDebug() << "start file skip Response";
        emit sigTransferFinished(true, QString());
        return;
    case Zelk::p2p_StartTransferFile_Reponse::Error:
        // The receiver cannot take the file (no partial file, a name it
        // refuses): sending it anyway would only be thrown away.
        failFile("start answered Error");
        return;
    default:
        break;
    }
    // A receiver cannot move the sender outside its file.
    const qint64 offset = std::min<qint64>(qint64(std::min<quint64>(resp.fileaddr(), quint64(m_total))), m_total);
    // The offset is limited while still unsigned, so a huge value cannot turn negative in the
    // conversion. With a total of 1000 and an answer of 5000 the offset becomes 1000, nothing
    // remains, and the end request goes out without any data frame; an empty file takes the same
    // path.
    m_clock.start();
    m_sent = offset;
    m_remaining = m_total - offset;
    if (offset != m_file->pos() && !m_file->seek(offset)) {
        failFile("seek failed");
        return;
    }
    m_sending = true;
    qDebug() << "start file Response" << offset;
    StartTransferFileResponse();
}

// Takes one step of the current file: a single data frame, or the end request once everything is
// sent. The start answer makes the first call and each data answer the next. A file of 2500000
// bytes from offset 0 needs three frames, as two can hold less than 2097152 bytes; the answer to
// the third leads to the end request.
void TCPServiceClientConnection::StartTransferFileResponse()
{
    if (m_stopped || !m_sending || !m_file)
        return;
    if (m_sent == m_total) {
        qDebug() << "Transfer data finished" << m_sent;
        StartTransferFileFinished();
        return;
    }
    const int prefix = ZelkFrame::LengthFieldSize + ZelkFrame::HeaderFieldSize + m_dataHeaderLength;
    const qint64 n = std::min<qint64>(m_remaining, ChunkSize - prefix);
    const qint64 k = m_file->read(m_frame.data() + prefix, n);
    // A read error returns -1 and ends here as well, before any part of the frame is written.
    if (k != n) {
        // The file shrank or went away since it was announced.
        failFile("source shorter than announced");
        return;
    }
    // The length counts everything after the length field itself: the header size field, the
    // header and the k file bytes. The last chunk is usually shorter, so it is set anew for each
    // frame.
    qToBigEndian(quint32(ZelkFrame::HeaderFieldSize + m_dataHeaderLength + k), m_frame.data());
    PlatformSocketWrite::writeNow(m_socket, m_frame.constData(), prefix + k);
    m_sent += k;
    m_remaining -= k;

    // The speed is in bytes per millisecond: 2000000 bytes after 500 ms give 4000. m_sent includes
    // the offset a resumed file started from, and an elapsed time of 0 reports 0 instead of
    // dividing by it.
    const float elapsed = float(m_clock.elapsed());
    const double speed = elapsed > 0 ? double(m_sent) / double(elapsed) : 0.0;
    emit sigBytesArrived(speed, m_sent, m_total, QString());
}

void TCPServiceClientConnection::slotTransferFileDataResponse()
{
    StartTransferFileResponse();
}

void TCPServiceClientConnection::StartTransferFileFinished()
{
    // Built while the file is still open, since the request is made from m_file. m_sending stays
    // set, because slotTransferFileSuccessResponse accepts the end answer only then.
    const auto req = fileEndRequest(m_file);
    closeFile();
    send(req, Zelk::TYPE_TRANSFERFILESUCCESS_REQUEST);
    qDebug() << "Transfer data finished request" << m_sent;
    emit sigFileEndSent(QString());
}

void TCPServiceClientConnection::slotTransferFileSuccessResponse(const Zelk::p2p_TransferFileSuccess_Response &req)
{
    // Takes one end answer per file; a repeated one, or one that arrives after a cancel or
    // break-off, finds the flag cleared and is ignored.
    if (!m_sending)
        return;
    m_sending = false;
    const bool ok = req.result() == Zelk::p2p_TransferFileSuccess_Response::OK
                    || req.result() == Zelk::p2p_TransferFileSuccess_Response::Finished;
    if (!ok)
        qWarning() << "Transfer end answered Error:" << text(req.errormsg());
    emit sigTransferFinished(ok, QString());
}

void TCPServiceClientConnection::slotTransferFileBrokenRequest(const Zelk::p2p_TransferFileBroken_Request &req)
{
    m_stopped = true;
    m_sending = false;
    closeFile();
    emit sigTransferBroken(QString(), int(req.fileflag()));
}

void TCPServiceClientConnection::cancelTransfer(ST_EmployeeInfo *peer, int, bool quiet)
{
    m_stopped = true;
    m_sending = false;
    closeFile();
    // A quiet cancel stops only this side and tells the receiver nothing.
    if (!quiet) {
        QString id = peer ? peer->employeeId : QString();
        SendFileTransferBroken(0, id);
    }
}

void TCPServiceClientConnection::pauseTransferFile(ST_EmployeeInfo *, int fileFlag)
{
    // Unlike a cancel, a pause leaves the file open. A data answer still on its way finds
    // m_stopped set and sends no further chunk.
    m_stopped = true;
    m_sending = false;
    send(brokenRequest(fileFlag), Zelk::TYPE_TRANSFERFILEBROKEN_REQUEST);
    qDebug() << "send TransferFile pause";
}

void TCPServiceClientConnection::SendFileTransferBroken(int fileFlag, QString &)
{
    // If the socket could not take the whole frame at once, this blocks the calling thread until
    // bytes are written or the time is up, so that a caller closing the link next does not cut the
    // message off.
    if (send(brokenRequest(fileFlag), Zelk::TYPE_TRANSFERFILEBROKEN_REQUEST) && m_socket->bytesToWrite() > 0)
        m_socket->waitForBytesWritten(BrokenWriteTimeoutMs);
    qDebug() << "send TransferFile broken";
}

void TCPServiceClientConnection::failFile(const char *why)
{
    qWarning() << "Transfer of" << m_path << "failed:" << why;
    m_sending = false;
    m_stopped = true;
    closeFile();
    // Reported from the event loop: the caller may be the manager's own
    // slot that started the file.
    QMetaObject::invokeMethod(this, [this] { emit sigTransferFinished(false, QString()); }, Qt::QueuedConnection);
}

void TCPServiceClientConnection::closeFile()
{
    // A null m_file means that no file is open, so this may be called in any state and more than
    // once.
    if (!m_file)
        return;
    m_file->close();
    delete m_file;
    m_file = nullptr;
}

void TCPServiceClientConnection::ReadStructDataAndShow()
{
    // The bytes are taken from the socket even when the link no longer counts, and are then
    // dropped.
    const QByteArray bytes = m_socket->readAll();
    if (!m_linkUp)
        return;
    m_reader.append(bytes);
    ZelkByteArray frame;
    // One read may hold several frames or only part of one. The link is tested again for each
    // frame, because a slot run by decode may have ended it.
    while (m_linkUp && m_reader.next(&frame) == ZelkFrameReader::FrameReady) {
        if (!ZelkFrame::decode(m_events, IZelkEvents::contextOf(this), frame.data(), frame.length())) {
            dropLink("frame layout broken");
            return;
        }
    }
    if (m_linkUp && m_reader.failed())
        dropLink("frame length out of bounds");
}
