/*
 * Runs file transfers in both directions through the server link, keeping colleagues apart by
 * employee id. A send lives in m_sending and goes through verification, offer, file start, data
 * and end, with the next data frame sent once the previous one is acknowledged. A reception lives
 * in m_receiving, begins with an offer after a passed verification, and takes data between the
 * answered file start and the end. Incoming frames enter at frameArrived, which checks them,
 * counts their data and has the decoder call the matching handler through Inbound.
 */
#include "FileTrans/Connection/ZelkRelayConnection.h"

#include "FileTrans/Connection/TCPConnection.h"
#include "FileTrans/Connection/ZelkColleagueLookup.h"
#include "FileTrans/Connection/ZelkWireText.h"
#include "FileTrans/ProtoClass/IZelkEvents.h"
#include "FileTrans/ProtoClass/ZelkMessageCodec.h"
#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Records/ST_EmployeeInfoTansfer.h"

#include <QDebug>
#include <QFile>

#include <limits>

namespace {

using ZelkWireText::text;
using ZelkWireText::utf8;

} // namespace

// Hands the peer messages of one relayed frame to the relay together with
// the colleague the server named for it.
class ZelkRelayConnection::Inbound : public IZelkEvents
{
public:
    Inbound(ZelkRelayConnection &relay, const QString &peer)
        : m_relay(relay)
        , m_peer(peer)
    {
    }

    void onVerifyRequest(qint64, const Zelk::p2p_verify_Request &m) override { m_relay.onVerifyRequest(m_peer, m); }
    void onSendFileRequest(qint64, const Zelk::p2p_SendFile_Request &m, const char *, int) override
    {
        m_relay.onSendFileRequest(m_peer, m);
    }
    void onStartTransferFileRequest(qint64, const Zelk::p2p_StartTransferFile_Request &m, const char *,
                                    int) override
    {
        m_relay.onStartTransferFileRequest(m_peer, m);
    }
    void onTransferFileDataRequest(qint64, const Zelk::p2p_TransferFileData_Request &, const char *, int) override
    {
        // The payload is not passed on, because frameArrived has already handed it out; the
        // handler just acknowledges the frame.
        m_relay.onTransferFileDataRequest(m_peer);
    }
    void onTransferFileSuccessRequest(qint64, const Zelk::p2p_TransferFileSuccess_Request &m) override
    {
        m_relay.onTransferFileSuccessRequest(m_peer, m);
    }
    void onTransferFileBrokenRequest(qint64, const Zelk::p2p_TransferFileBroken_Request &m) override
    {
        m_relay.onTransferFileBrokenRequest(m_peer, m);
    }
    void onVerifyResponse(qint64, const Zelk::p2p_verify_Response &m) override
    {
        m_relay.onVerifyResponse(m_peer, m);
    }
    void onSendFileResponse(qint64, const Zelk::p2p_SendFile_Response &m) override
    {
        m_relay.onSendFileResponse(m_peer, m);
    }
    void onStartTransferFileResponse(qint64, const Zelk::p2p_StartTransferFile_Reponse &m) override
    {
        m_relay.onStartTransferFileResponse(m_peer, m);
    }
    void onTransferFileDataResponse(qint64, const Zelk::p2p_TransferFileData_Response &) override
    {
        m_relay.onTransferFileDataResponse(m_peer);
    }
    void onTransferFileSuccessResponse(qint64, const Zelk::p2p_TransferFileSuccess_Response &m) override
    {
        m_relay.onTransferFileSuccessResponse(m_peer, m);
    }

private:
    ZelkRelayConnection &m_relay;
    const QString m_peer;
};

ZelkRelayConnection::ZelkRelayConnection(TCPConnection *link)
    : TCPServiceClientBasic(link)
    , m_link(link)
{
    // Encodes a sample data header to learn its length, which sendNextData subtracts from the room
    // for file bytes by way of relayDataBytes. The fields set here must match those set there, or
    // the measured length would be wrong.
    auto header = QSharedPointer<Zelk::p2p_TransferFileData_Request>::create();
    header->set_fileflag(0);
    header->set_fileaddr(0);
    const ZelkByteArrayPtr encoded = ZelkMessageCodec::encode(header, Zelk::TYPE_TRANSFERFILEDATA_REQUEST);
    m_dataHeaderLength = encoded ? encoded->length() : 0;
}

ZelkRelayConnection::~ZelkRelayConnection() = default;

bool ZelkRelayConnection::isReading()
{
    return m_link->isReading();
}

void ZelkRelayConnection::linkSignedIn()
{
    // Works on a copy, because a slot of sigTransferConnect may call setHostAddr or
    // cancelTransfer, and both change the pending set.
    const QSet<QString> pending = m_connectPending;
    m_connectPending.clear();
    for (const QString &peer : pending) {
        // Tested for each peer anew: a slot called for an earlier one may have cancelled this
        // send, and the link may have gone down meanwhile.
        if (!m_link->isSignedIn() || !m_sending.count(peer))
            continue;
        m_link->lookup()->PushOfflineReminder_Request(peer);
        emit sigTransferConnect(peer);
    }
}

void ZelkRelayConnection::linkFailed(QAbstractSocket::SocketError error)
{
    emit sigTransferFailed(error);
}

bool ZelkRelayConnection::sendPeer(const ZelkMessagePtr &message, Zelk::MSGType type, const QString &peerId,
                             const char *payload, int payloadLength)
{
    return m_link->startTransferDataExchange(ZelkFrame::buildInner(message, type, payload, payloadLength), peerId);
}

void ZelkRelayConnection::setHostAddr(QHostAddress, int, QString &peerId)
{
    // The server finds the colleague by his id; the address plays no part.
    RelaySend &entry = m_sending[peerId];
    entry.stopped = false;
    if (!m_link->isSignedIn()) {
        // Answered once a sign-in succeeds; the send manager bounds the wait.
        m_connectPending.insert(peerId);
        return;
    }
    m_link->lookup()->PushOfflineReminder_Request(peerId);
    emit sigTransferConnect(peerId);
}

void ZelkRelayConnection::startTransferVerify(ST_EmployeeInfo *peer)
{
    if (!peer)
        return;
    // A new verification starts the send over, so a file left open by an earlier attempt is closed
    // and a late acknowledgement can no longer send from it.
    auto found = m_sending.find(peer->employeeId);
    if (found != m_sending.end())
        closeRelayFile(found->second);
    auto req = QSharedPointer<Zelk::p2p_verify_Request>::create();
    req->set_globalid(utf8(m_link->localIdentity().cloudId));
    req->set_verifieduser(utf8(peer->employeeId));
    req->set_requestuser(utf8(m_link->localIdentity().employeeId));
    sendPeer(req, Zelk::TYPE_VERIFY_REQUEST, peer->employeeId);
    qDebug() << "relay verify Request" << peer->employeeId;
}

void ZelkRelayConnection::startTransferRequest(QMap<QString, ZelkTransFileInfo> files, QString &description,
                                         QString &peerId)
{
    sendPeer(offerRequest(m_link->localIdentity(), files, description), Zelk::TYPE_SENDFILE_REQUEST, peerId);
    qDebug() << "relay send file Request" << peerId;
}

bool ZelkRelayConnection::canOffer(const QMap<QString, ZelkTransFileInfo> &files, const QString &description)
{
    return offerFits(m_link->localIdentity(), files, description);
}

void ZelkRelayConnection::closeRelayFile(RelaySend &entry)
{
    // Cleared even when no file is open, so that a late acknowledgement does not start
    // sendNextData. The entry itself stays, and calling this twice does no harm.
    entry.awaitingAck = false;
    if (!entry.file)
        return;
    entry.file->close();
    entry.file.reset();
}

void ZelkRelayConnection::failRelayFile(const QString &peerId, const char *why)
{
    qWarning() << "relay transfer to" << peerId << "failed:" << why;
    auto found = m_sending.find(peerId);
    if (found != m_sending.end()) {
        closeRelayFile(found->second);
        // The entry is kept but stopped, so late answers for this file find nothing to continue. A
        // new startTransferFile lifts the stop.
        found->second.stopped = true;
    }
    // From the event loop: the caller may be the manager's own slot.
    QMetaObject::invokeMethod(
        this, [this, peerId] { emit sigTransferFinished(false, peerId); }, Qt::QueuedConnection);
}

void ZelkRelayConnection::startTransferFile(ZelkTransFileInfo file, QString &peerId)
{
    RelaySend &entry = m_sending[peerId];
    entry.stopped = false;
    closeRelayFile(entry);
    entry.path = file.filePath;
    entry.file.reset(new QFile(entry.path));
    if (!entry.file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        entry.file.reset();
        failRelayFile(peerId, "source cannot be opened");
        return;
    }
    // The size is taken once and serves both as the announced total and as the end of sending.
    // Bytes appended later are not sent, and a file that shrinks fails in sendNextData.
    entry.fileSize = entry.file->size();
    // Lets exactly one start answer through for this file. From here on, sent plus remaining
    // equals fileSize.
    entry.started = false;
    entry.sent = 0;
    entry.remaining = entry.fileSize;
    qDebug() << "Transfer send total" << entry.fileSize;
    sendPeer(fileStartRequest(m_link->localIdentity(), file, entry.path, entry.fileSize), Zelk::TYPE_STARTTRANSFERFILE_REQUEST,
             peerId);
    qDebug() << "start file Request" << peerId;
}

void ZelkRelayConnection::cancelTransfer(ST_EmployeeInfo *peer, int, bool quiet)
{
    if (!peer)
        return;
    // Copied first, since the id is still needed after the entry is gone.
    const QString peerId = peer->employeeId;
    auto found = m_sending.find(peerId);
    if (found != m_sending.end()) {
        closeRelayFile(found->second);
        m_sending.erase(found);
    }
    m_connectPending.remove(peerId);
    if (!quiet) {
        QString id = peerId;
        // Flag 0 speaks as the sender and ends the reception on the other side; flag 1 speaks as
        // the receiver and drops the send there.
        SendFileTransferBroken(0, id);
    }
}

void ZelkRelayConnection::pauseTransferFile(ST_EmployeeInfo *peer, int fileFlag)
{
    if (!peer)
        return;
    auto found = m_sending.find(peer->employeeId);
    if (found != m_sending.end()) {
        // The entry and its open file remain, but an acknowledgement still under way sends nothing
        // more. A later startTransferFile reopens the file, and the receiver's start answer then
        // sets the offset to resume from.
        found->second.stopped = true;
        found->second.awaitingAck = false;
    }
    QString id = peer->employeeId;
    SendFileTransferBroken(fileFlag, id);
}

void ZelkRelayConnection::SendFileRespose(bool refused, QString &peerId, const QString &reason)
{
    auto resp = QSharedPointer<Zelk::p2p_SendFile_Response>::create();
    resp->set_result(refused ? Zelk::p2p_SendFile_Response::REFUSED : Zelk::p2p_SendFile_Response::SUCCESS);
    resp->set_errormsg(refused ? reason.toStdString() : std::string());
    sendPeer(resp, Zelk::TYPE_SENDFILE_RESPONSE, peerId);
    qDebug() << "relay send file Response" << peerId << refused;
}

void ZelkRelayConnection::SendFileStartRespose(qint64 fileAddr, Zelk::p2p_StartTransferFile_Reponse_Result result,
                                         QString &peerId)
{
    auto resp = QSharedPointer<Zelk::p2p_StartTransferFile_Reponse>::create();
    resp->set_result(result);
    resp->set_errormsg("");
    // The field is unsigned, so a negative address would turn into a huge offset; it is sent as 0.
    resp->set_fileaddr(quint64(qMax<qint64>(0, fileAddr)));
    sendPeer(resp, Zelk::TYPE_STARTTRANSFERFILE_RESPONSE, peerId);
    auto found = m_receiving.find(peerId);
    if (found != m_receiving.end()) {
        RelayReceive &entry = *found;
        entry.clock.start();
        // Every result but Skip and Error opens the reception; until then frameArrived drops data
        // from this peer.
        entry.receiving = result != Zelk::p2p_StartTransferFile_Reponse::Skip
                          && result != Zelk::p2p_StartTransferFile_Reponse::Error;
        entry.received = 0;
        // base is what the receiver already holds and received counts what arrives now. With
        // fileSize 1000 and fileAddr 400, base is 400 and 600 more bytes are accepted. fileSize
        // must already be set by onStartTransferFileRequest.
        entry.base = qBound<qint64>(0, fileAddr, entry.fileSize);
    }
    qDebug() << "Start TransferFile Reponse" << peerId;
}

void ZelkRelayConnection::SendFileFinshiedRespose(bool ok, QString &errorText, QString &peerId)
{
    auto resp = QSharedPointer<Zelk::p2p_TransferFileSuccess_Response>::create();
    resp->set_result(ok ? Zelk::p2p_TransferFileSuccess_Response::Finished
                        : Zelk::p2p_TransferFileSuccess_Response::Error);
    resp->set_errormsg(utf8(errorText));
    resp->set_fileflag(0);
    sendPeer(resp, Zelk::TYPE_TRANSFERFILESUCCESS_RESPONSE, peerId);
    if (ok)
        emit sigTransferFileResponeFinshed(peerId);
    qDebug() << "send one TransferFile finished" << peerId;
}

void ZelkRelayConnection::SendFileTransferBroken(int fileFlag, QString &peerId)
{
    if (fileFlag == 1) {
        // This side ends a reception: later data from him is not taken.
        auto found = m_receiving.find(peerId);
        if (found != m_receiving.end()) {
            found->receiving = false;
            found->endPending = false;
        }
    }
    auto req = QSharedPointer<Zelk::p2p_TransferFileBroken_Request>::create();
    req->set_fileflag(quint32(fileFlag));
    sendPeer(req, Zelk::TYPE_TRANSFERFILEBROKEN_REQUEST, peerId);
    qDebug() << "send TransferFile broken" << peerId << fileFlag;
}

void ZelkRelayConnection::forgetRelaySender(const QString &employeeId)
{
    // Gives back one hold taken in onSendFileRequest. After two offers from the same sender, the
    // entry goes with the second call, so one receiver cannot remove it from under another.
    auto found = m_receiving.find(employeeId);
    if (found != m_receiving.end() && --found->holders <= 0)
        m_receiving.erase(found);
}

void ZelkRelayConnection::sendNextData(const QString &peerId)
{
    auto found = m_sending.find(peerId);
    if (found == m_sending.end())
        return;
    RelaySend &entry = found->second;
    if (entry.stopped || !entry.file)
        return;
    // An empty file, or one the receiver already has in full, comes straight here and is ended
    // without a data frame.
    if (entry.sent >= entry.fileSize) {
        qDebug() << "Transfer data finished" << peerId << entry.sent;
        // Built while the file is still open, because the request is made from the file object;
        // closing must come after.
        const auto req = fileEndRequest(entry.file.get());
        closeRelayFile(entry);
        sendPeer(req, Zelk::TYPE_TRANSFERFILESUCCESS_REQUEST, peerId);
        emit sigFileEndSent(peerId);
        return;
    }
    const qint64 n = relayDataBytes(entry.remaining, m_dataHeaderLength);
    // One buffer serves the sends to all peers. It grows to the largest block needed and is not
    // shrunk.
    if (m_readBlock.size() < n)
        m_readBlock.resize(int(n));
    const qint64 k = entry.file->read(m_readBlock.data(), n);
    // Also catches a read error, where k is -1.
    if (k != n) {
        failRelayFile(peerId, "source shorter than announced");
        return;
    }
    auto header = QSharedPointer<Zelk::p2p_TransferFileData_Request>::create();
    header->set_fileflag(0);
    header->set_fileaddr(0);
    if (!sendPeer(header, Zelk::TYPE_TRANSFERFILEDATA_REQUEST, peerId, m_readBlock.constData(), int(k))) {
        failRelayFile(peerId, "data frame not relayed");
        return;
    }
    // From now on exactly one acknowledgement is accepted, and it triggers the next block.
    entry.awaitingAck = true;
    entry.sent += k;
    entry.remaining -= k;
    const qint64 elapsed = entry.clock.isValid() ? entry.clock.elapsed() : 0;
    // Bytes per millisecond, with a resumed offset counted in: starting at 1000000 and sending
    // 500000 more within 500 ms gives 3000. A zero elapsed time gives 0 instead of a division by
    // zero.
    const double speed = elapsed > 0 ? double(entry.sent) / double(elapsed) : 0.0;
    emit sigBytesArrived(speed, entry.sent, entry.fileSize, peerId);
}

const char *ZelkRelayConnection::checkRelayedFrame(const char *data, int length, ZelkFrame::Parts *inner, int *type)
{
    // Returns null for an acceptable frame, else the reason. The length and layout are checked
    // before anything in the header is read.
    if (length > RelayChunk || !ZelkFrame::parseInner(data, length, inner))
        return "relayed frame breaks the layout";
    Zelk::CP_Message envelope;
    // A partial parse is enough, as just the message type is needed here; missing required fields
    // do not fail this step.
    if (!envelope.ParsePartialFromArray(inner->header, inner->headerLength))
        return "relayed header does not parse";
    *type = int(envelope.msgtype());
    // frameArrived checks the payload size against the announced file for data frames alone, so a
    // payload on another type would go uncounted.
    if (inner->payloadLength > 0 && *type != Zelk::TYPE_TRANSFERFILEDATA_REQUEST)
        return "relayed payload outside a data frame";
    return nullptr;
}

void ZelkRelayConnection::frameArrived(const QString &peer, const char *data, int length)
{
    ZelkFrame::Parts inner;
    int type = -1;
    if (const char *why = checkRelayedFrame(data, length, &inner, &type)) {
        endRelayPeer(peer, why);
        return;
    }
    const bool dataFrame = type == Zelk::TYPE_TRANSFERFILEDATA_REQUEST;
    if (dataFrame) {
        auto found = m_receiving.find(peer);
        // Returning here also skips decoding, so the sender gets no acknowledgement for a dropped
        // frame.
        if (found == m_receiving.end() || !found->receiving) {
            qWarning() << "relayed data from" << peer << "outside a reception, dropped";
            return;
        }
        RelayReceive &entry = *found;
        // Keeps base plus received within fileSize. With fileSize 1000, base 400 and received 500,
        // a payload of 100 bytes fits and one of 101 ends the relay.
        if (entry.base + entry.received + inner.payloadLength > entry.fileSize) {
            endRelayPeer(peer, "relayed data beyond the announced size");
            return;
        }
        // Counting and handing out the bytes comes before decoding, because decoding sends the
        // acknowledgement that asks for the next frame.
        entry.received += inner.payloadLength;
        const qint64 done = entry.received + entry.base;
        const qint64 elapsed = entry.clock.elapsed();
        const double speed = elapsed > 0 ? double(done) / double(elapsed) : 0.0;
        emit sigBytesArrived(speed, done, entry.fileSize, inner.payload, qlonglong(inner.payloadLength), peer);
        qDebug() << "Transfer recieved paras" << peer << done << entry.fileSize;
    }
    Inbound listener(*this, peer);
    ZelkMessageCodec::decode(&listener, IZelkEvents::contextOf(this), inner.header, inner.headerLength,
                             inner.payload, inner.payloadLength, ZelkMessageCodec::PeerMessagesOnly);
    qDebug() << "data exchange Response" << peer << type;
}

void ZelkRelayConnection::endRelayPeer(const QString &peerId, const char *why)
{
    qWarning() << "relay from" << peerId << "ended:" << why;
    bool known = false;
    // Ends both directions with this peer, and signals once for each that exists. The entries stay
    // in the maps, so cancelTransfer and forgetRelaySender still find them later.
    auto sending = m_sending.find(peerId);
    if (sending != m_sending.end()) {
        known = true;
        closeRelayFile(sending->second);
        sending->second.stopped = true;
        emit sigTransferDisConnect(peerId);
    }
    auto receiving = m_receiving.find(peerId);
    if (receiving != m_receiving.end()) {
        known = true;
        // Closed before the signal, so data that still arrives is dropped and a pending end is not
        // reported.
        receiving->receiving = false;
        receiving->endPending = false;
        QString id = peerId;
        SendFileTransferBroken(1, id);
        emit sigTransferDisConnect(peerId);
    }
    if (!known)
        qWarning() << "relay: no transfer with" << peerId;
}

void ZelkRelayConnection::endAllRelays()
{
    m_connectPending.clear();
    QStringList sending;
    for (auto &item : m_sending) {
        closeRelayFile(item.second);
        sending << item.first;
    }
    // Both maps are emptied before any signal goes out: a slot that calls back finds no old
    // transfer and cannot disturb a running loop. A peer with a send and a reception is reported
    // twice.
    m_sending.clear();
    const QStringList receiving = m_receiving.keys();
    m_receiving.clear();
    cancelDeliverAfterReading();
    for (const QString &id : qAsConst(sending))
        emit sigTransferDisConnect(id);
    for (const QString &id : receiving)
        emit sigTransferDisConnect(id);
}

void ZelkRelayConnection::peerUnreachable(const QString &peer)
{
    qWarning() << "relay: the server cannot reach" << peer;
    // Reports without changing either map; cleaning up is left to the calls that end a transfer.
    if (m_sending.count(peer))
        emit sigTransferDisConnect(peer);
    if (m_receiving.contains(peer))
        emit sigTransferDisConnect(peer);
}

void ZelkRelayConnection::onVerifyResponse(const QString &peer, const Zelk::p2p_verify_Response &resp)
{
    if (!m_sending.count(peer)) {
        qWarning() << "relayed verify Response from" << peer << "without a send, ignored";
        return;
    }
    emit sigTransferVerify(resp.result() == Zelk::p2p_verify_Response::SUCCESS, peer, text(resp.errormsg()));
}

void ZelkRelayConnection::onSendFileResponse(const QString &peer, const Zelk::p2p_SendFile_Response &resp)
{
    if (!m_sending.count(peer)) {
        qWarning() << "relayed send file Response from" << peer << "without a send, ignored";
        return;
    }
    emit sigTransferStart(resp.result() == Zelk::p2p_SendFile_Response::SUCCESS, peer, text(resp.errormsg()));
}

void ZelkRelayConnection::onStartTransferFileResponse(const QString &peer, const Zelk::p2p_StartTransferFile_Reponse &resp)
{
    auto found = m_sending.find(peer);
    // The started mark admits one answer for each file start. A second one would move the read
    // position in the middle of the data.
    if (found == m_sending.end() || !found->second.file || found->second.stopped || found->second.started) {
        qWarning() << "relayed start Response from" << peer << "without a file start, ignored";
        return;
    }
    RelaySend &entry = found->second;
    entry.started = true;
    switch (resp.result()) {
    case Zelk::p2p_StartTransferFile_Reponse::Skip:
        closeRelayFile(entry);
        // A skipped file counts as finished successfully although no data was sent.
        emit sigTransferFinished(true, peer);
        return;
    case Zelk::p2p_StartTransferFile_Reponse::Error:
        failRelayFile(peer, "start answered Error");
        return;
    default:
        break;
    }
    // A receiver cannot move the sender outside its file.
    const qint64 offset = qint64(std::min<quint64>(resp.fileaddr(), quint64(entry.fileSize)));
    // An answer of 5000 for a file of 1000 bytes is cut to 1000; nothing remains then, and
    // sendNextData goes directly to the end request.
    entry.clock.start();
    entry.sent = offset;
    entry.remaining = entry.fileSize - offset;
    if (offset != entry.file->pos() && !entry.file->seek(offset)) {
        failRelayFile(peer, "seek failed");
        return;
    }
    sendNextData(peer);
}

void ZelkRelayConnection::onTransferFileDataResponse(const QString &peer)
{
    auto found = m_sending.find(peer);
    // One frame in flight: an acknowledgement nothing waits for sends nothing.
    if (found == m_sending.end() || !found->second.awaitingAck)
        return;
    // Cleared before the call, since sendNextData sets it again when another frame goes out.
    found->second.awaitingAck = false;
    sendNextData(peer);
}

void ZelkRelayConnection::onTransferFileSuccessResponse(const QString &peer, const Zelk::p2p_TransferFileSuccess_Response &resp)
{
    auto found = m_sending.find(peer);
    if (found == m_sending.end()) {
        qWarning() << "relayed end Response from" << peer << "without a send, ignored";
        return;
    }
    // The entry outlives the file, so the next file to the same peer can start without connecting
    // again.
    closeRelayFile(found->second);
    const bool ok = resp.result() == Zelk::p2p_TransferFileSuccess_Response::OK
                    || resp.result() == Zelk::p2p_TransferFileSuccess_Response::Finished;
    if (!ok)
        qWarning() << "relayed end answered Error by" << peer << text(resp.errormsg());
    emit sigTransferFinished(ok, peer);
}

void ZelkRelayConnection::onTransferFileBrokenRequest(const QString &peer, const Zelk::p2p_TransferFileBroken_Request &req)
{
    const int flag = int(req.fileflag());
    // Flag 1 comes from a receiver who gave up, so the send is removed. Flag 0 comes from a sender
    // who stopped: the reception is closed, but its entry stays until its holders release it.
    if (flag == 1) {
        auto found = m_sending.find(peer);
        if (found != m_sending.end()) {
            closeRelayFile(found->second);
            found->second.stopped = true;
            m_sending.erase(found);
        }
    } else if (flag == 0) {
        auto found = m_receiving.find(peer);
        if (found != m_receiving.end()) {
            found->receiving = false;
            found->endPending = false;
        }
    }
    emit sigTransferBroken(peer, flag);
    qDebug() << " TransferFile broken" << peer << flag;
}

void ZelkRelayConnection::onVerifyRequest(const QString &peer, const Zelk::p2p_verify_Request &req)
{
    // The server names the asker; what the request claims does not count.
    auto resp = QSharedPointer<Zelk::p2p_verify_Response>::create();
    // Each new request withdraws an earlier pass, so the latest verification decides.
    m_relayVerified.remove(peer);
    // The test for an empty own id is needed because an empty verifieduser would otherwise match
    // it.
    if (text(req.verifieduser()) != m_link->localIdentity().employeeId || m_link->localIdentity().employeeId.isEmpty()) {
        resp->set_result(Zelk::p2p_verify_Response::VERIFYFAILED);
        resp->set_errormsg("not the dst usrer");
    } else if (m_sending.count(peer)) {
        resp->set_result(Zelk::p2p_verify_Response::VERIFYFAILED);
        resp->set_errormsg("is sending");
    } else {
        resp->set_result(Zelk::p2p_verify_Response::SUCCESS);
        resp->set_errormsg("");
        m_relayVerified.insert(peer);
    }
    sendPeer(resp, Zelk::TYPE_VERIFY_RESPONSE, peer);
    qDebug() << "verify Request" << peer;
}

void ZelkRelayConnection::onSendFileRequest(const QString &peer, const Zelk::p2p_SendFile_Request &req)
{
    // The same rule as on a direct link: one offer per passed verification.
    if (!m_relayVerified.remove(peer)) {
        qWarning() << "relayed offer from" << peer << "without a passed verification, refused";
        auto resp = QSharedPointer<Zelk::p2p_SendFile_Response>::create();
        resp->set_result(Zelk::p2p_SendFile_Response::REFUSED);
        resp->set_errormsg("");
        sendPeer(resp, Zelk::TYPE_SENDFILE_RESPONSE, peer);
        return;
    }
    // Held until whoever takes the offer forgets the sender again.
    ++m_receiving[peer].holders;
    // The hold is counted before the signal, so a slot that declines and calls forgetRelaySender
    // at once has something to give back.
    emit signewConnection(this, req, peer);
    // Told when he goes offline while the offer is open.
    m_link->lookup()->PushOfflineReminder_Request(peer);
}

void ZelkRelayConnection::onStartTransferFileRequest(const QString &peer, const Zelk::p2p_StartTransferFile_Request &req)
{
    auto found = m_receiving.find(peer);
    if (found == m_receiving.end()) {
        qWarning() << "relayed file start from" << peer << "without an offer, ignored";
        return;
    }
    // The announced size is unsigned; capping it at the largest qint64 keeps it from turning
    // negative and upsetting the size check in frameArrived.
    found->fileSize = qint64(qMin<quint64>(req.filetotalsize(), quint64(std::numeric_limits<qint64>::max())));
    // Closes the reception until SendFileStartRespose answers this start, so data sent ahead of
    // the answer is dropped.
    found->receiving = false;
    // As the reader returns, like the end (the sender waits for the answer).
    deliverAfterReading([this, req, peer] {
        // The delivery runs later, and the sender may have been forgotten or all relays ended by
        // then.
        if (m_receiving.contains(peer))
            emit sigClientTransferFileStart(req, peer);
    });
}

void ZelkRelayConnection::onTransferFileDataRequest(const QString &peer)
{
    // The bytes went to the receiver before the frame was decoded.
    auto resp = QSharedPointer<Zelk::p2p_TransferFileData_Response>::create();
    // This answer is what releases the sender's next block, so the transfer moves at the pace at
    // which frames are taken here.
    resp->set_result(Zelk::p2p_TransferFileData_Response::OK);
    resp->set_errormsg("");
    resp->set_fileflag(0);
    sendPeer(resp, Zelk::TYPE_TRANSFERFILEDATA_RESPONSE, peer);
}

void ZelkRelayConnection::onTransferFileSuccessRequest(const QString &peer, const Zelk::p2p_TransferFileSuccess_Request &req)
{
    auto found = m_receiving.find(peer);
    if (found == m_receiving.end() || !found->receiving) {
        qWarning() << "relayed file end from" << peer << "outside a reception, ignored";
        return;
    }
    // The message is stored in the entry because it is reported later; a break that arrives before
    // then clears endPending and the end is not reported.
    found->end = req;
    found->endPending = true;
    deliverAfterReading([this] { slotWaitFinshed(); });
}

void ZelkRelayConnection::slotWaitFinshed()
{
    // The pending marks stay set when this returns early, so a later call can still deliver the
    // ends.
    if (isReading())
        return;
    // Goes through a copy of the keys and looks each one up again, because a slot may remove
    // entries through forgetRelaySender.
    const QStringList peers = m_receiving.keys();
    for (const QString &peer : peers) {
        auto found = m_receiving.find(peer);
        if (found == m_receiving.end() || !found->endPending)
            continue;
        // Both marks are cleared before the signal, so a slot that leads back here does not report
        // the same end twice.
        found->endPending = false;
        found->receiving = false;
        // Copied out, since the entry may be erased while the signal is being handled.
        const Zelk::p2p_TransferFileSuccess_Request end = found->end;
        emit sigTransferFileFinshed(end, peer);
        qDebug() << "one TransferFile finished" << peer;
    }
}
