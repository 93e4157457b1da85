#include "FileTrans/Connection/TCPConnection.h"

#include "Common/bus/VekMessageCenter.h"
#include "Common/login/VekLoginRecord.h"
#include "Common/system/ZelkStaticHelpers.h"
#include "FileTrans/Connection/ZelkServerFrameCipher.h"
#include "FileTrans/ProtoClass/ZelkFrame.h"
#include "FileTrans/ProtoClass/ZelkMessageCodec.h"
#include "FileTrans/ST_EmployeeInfo.h"
#include "FileTrans/ZelkFileTransConstants.h"
#include "FileTrans/ZelkFileTransfer.h"
#include "FileTrans/ZelkFileTransferOptionIntf.h"
#include "FileTrans/ZelkTCPLoginClientEvents.h"
#include "FileTrans/ZelkTCPTransferClientEvents.h"
#include "FileTrans/ZelkUiAnswers.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

TCPConnection *s_instance = nullptr;

// Bound on the wait for the sign-out to leave at teardown.
constexpr int LogoutWriteTimeoutMs = 1000;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString text(const std::string &bytes)
{
    return QString::fromStdString(bytes);
}

} // namespace

TCPConnection *TCPConnection::getInstance(ZelkFileTransfer *owner)
{
    if (!s_instance)
        s_instance = new TCPConnection(owner);
    return s_instance;
}

TCPConnection *TCPConnection::instance()
{
    return s_instance;
}

void TCPConnection::releaseInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

TCPConnection::TCPConnection(ZelkFileTransfer *owner)
    : m_owner(owner)
{
    init();
}

TCPConnection::TCPConnection(const ST_EmployeeInfoTansfer &identity)
    : m_testIdentity(true)
    , m_local(identity)
{
    init();
}

void TCPConnection::init()
{
    m_events = new ZelkTCPLoginClientEvents;
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, &TCPConnection::slotSuccConnect);
    connect(m_socket, &QTcpSocket::disconnected, this, &TCPConnection::slotdisConnectToHost);
    connect(m_socket, &QTcpSocket::readyRead, this, &TCPConnection::slotReceiveData);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &TCPConnection::slotFailed);
    connect(m_events, &ZelkTCPLoginClientEvents::sigVerifyClientRequest, this,
            &TCPConnection::slotVerifyClientRequest);
    connect(m_events, &ZelkTCPLoginClientEvents::sigVerifyClientResponse2, this,
            &TCPConnection::slotVerifyClientResponse2);
    connect(m_events, &ZelkTCPLoginClientEvents::sigLoginResponse, this, &TCPConnection::slotLoginResponse);
    connect(m_events, &ZelkTCPLoginClientEvents::sigStatusResponse, this, &TCPConnection::slotStatusResponse);
    connect(m_events, &ZelkTCPLoginClientEvents::sigIpResponse, this, &TCPConnection::slotIpResponse);
    connect(m_events, &ZelkTCPLoginClientEvents::sigKickout, this, &TCPConnection::slotKickout);
    connect(m_events, &ZelkTCPLoginClientEvents::sigMsgPush, this, &TCPConnection::slotMsgPush);
    connectRelayEvents();
    ConnectToHost();
}

TCPConnection::~TCPConnection()
{
    deleteTimer(m_keepaliveTimer);
    deleteTimer(m_reconnectTimer);
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    m_socket->disconnect(this);
    if (m_connected) {
        logoutRequest();
        // The sign-out must leave before the link closes.
        QElapsedTimer waited;
        waited.start();
        while (m_socket->bytesToWrite() > 0 && waited.elapsed() < LogoutWriteTimeoutMs) {
            if (!m_socket->waitForBytesWritten(int(LogoutWriteTimeoutMs - waited.elapsed())))
                break;
        }
    }
    delete m_events;
    m_events = nullptr;
    delete m_relayEvents;
    m_relayEvents = nullptr;
    m_sending.clear();
    m_socket->disconnectFromHost();
}

bool TCPConnection::readIdentity(QString *host, quint16 *port)
{
    // The server comes from the login record in both modes; the identity
    // too unless one was given.
    VekLoginRecord record;
    const bool haveRecord = ZelkFileTransfer::currentLoginRecord(&record);
    if (!m_testIdentity) {
        if (!haveRecord) {
            qWarning() << "TCP connect: no login record";
            return false;
        }
        ZelkFileTransfer::currentEmployeeInfo(m_local);
    }
    if (m_local.employeeId.isEmpty()) {
        qWarning() << "TCP connect: no employee id";
        return false;
    }
    bool ok = false;
    const uint value = record.messageServerPort.trimmed().toUInt(&ok, 10);
    *port = ok && value > 0 && value <= 65535 ? quint16(value) : ZelkFileTransConstants::DefaultMessageServerPort;
    *host = record.messageServerHost.trimmed();
    if (host->isEmpty())
        *host = configIniValue(ZelkFileTransConstants::MessageServerHostKey,
                               ZelkFileTransConstants::DefaultMessageServerHost);
    return true;
}

void TCPConnection::ConnectToHost()
{
    if (m_stopped)
        return;
    QString host;
    quint16 port = 0;
    if (!readIdentity(&host, &port)) {
        // Nothing to sign in with yet; the reconnect tick tries again.
        armReconnect();
        return;
    }
    m_port = port;
    QHostAddress address;
    if (address.setAddress(host)) {
        connectTo(address);
        return;
    }
    qCritical() << "TCP login IP address error" << host;
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    // A lookup that hangs is started again on the reconnect schedule.
    armReconnect();
    m_lookupId = QHostInfo::lookupHost(host, this, SLOT(slot_get_ip(QHostInfo)));
}

void TCPConnection::slot_get_ip(const QHostInfo &info)
{
    m_lookupId = -1;
    if (m_stopped)
        return;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        qCritical() << "yuming Lookup failed:" << info.errorString();
        armReconnect();
        return;
    }
    qDebug() << "yuming Found address:" << info.addresses().first().toString();
    connectTo(info.addresses().first());
}

void TCPConnection::connectTo(const QHostAddress &address)
{
    m_serverAddress = address;
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    m_socket->connectToHost(m_serverAddress, m_port, QIODevice::ReadWrite);
}

void TCPConnection::armReconnect()
{
    if (m_stopped || m_connected || m_reconnectTimer)
        return;
    m_reconnectTimer = new QTimer(this);
    connect(m_reconnectTimer, &QTimer::timeout, this, &TCPConnection::slotConnectalive);
    m_reconnectTimer->start(std::min(1000, ZelkFileTransConstants::reconnectMs()));
}

void TCPConnection::slotConnectalive()
{
    if (m_connected || m_stopped) {
        deleteTimer(m_reconnectTimer);
        return;
    }
    if (m_reconnectTimer)
        m_reconnectTimer->start(ZelkFileTransConstants::reconnectMs());
    ConnectToHost();
}

void TCPConnection::deleteTimer(QTimer *&timer)
{
    if (!timer)
        return;
    timer->stop();
    timer->deleteLater();
    timer = nullptr;
}

void TCPConnection::slotSuccConnect()
{
    qDebug() << "Connect TCP server successed.";
    ++m_linkGeneration;
    m_frameCount = 0;
    m_connected = true;
    m_signedIn = false;
    m_reader.reset();
    deleteTimer(m_reconnectTimer);
}

void TCPConnection::closeLink(const char *why)
{
    qWarning() << "TCP link closed:" << why;
    m_socket->abort();
    // abort reports disconnected() only for an established link.
    if (m_connected)
        slotdisConnectToHost();
    else
        armReconnect();
}

void TCPConnection::slotdisConnectToHost()
{
    const bool wasLinked = m_connected;
    qDebug() << "TCP disconnect";
    ++m_linkGeneration;
    m_connected = false;
    m_signedIn = false;
    m_reader.reset();
    deleteTimer(m_keepaliveTimer);
    deleteTimer(m_reconnectTimer);
    armReconnect();
    if (wasLinked)
        emit sigTransferFailed(QAbstractSocket::SocketError(0));
    endAllRelays();
}

void TCPConnection::slotFailed(QAbstractSocket::SocketError ret)
{
    qCritical() << "TCP connect error" << ret;
    if (ret == QAbstractSocket::ConnectionRefusedError)
        qCritical() << "TCP connect failed";
    deleteTimer(m_keepaliveTimer);
    emit sigTransferFailed(ret);
    if (!m_connected)
        armReconnect();
}

void TCPConnection::slotReceiveData()
{
    const QByteArray bytes = m_socket->readAll();
    if (!m_connected)
        return;
    m_reading = true;
    const quint64 link = m_linkGeneration;
    m_reader.append(bytes);
    ZelkByteArray frame;
    while (link == m_linkGeneration && m_reader.next(&frame) == ZelkFrameReader::FrameReady) {
        // The server's first frame on each link is clear, every later one
        // enciphered.
        ++m_frameCount;
        if (m_frameCount > 1 && !ZelkFrame::decipher(frame)) {
            closeLink("frame does not decipher");
            break;
        }
        if (!ZelkFrame::decode(m_events, IZelkEvents::contextOf(this), frame.data(), frame.length())) {
            closeLink("frame breaks the layout");
            break;
        }
    }
    if (link == m_linkGeneration && m_reader.failed())
        closeLink("frame length out of bounds");
    else if (link == m_linkGeneration)
        m_reader.recycle(&frame);
    m_reading = false;
}

bool TCPConnection::send(const ZelkMessagePtr &message, Zelk::MSGType type)
{
    ZelkByteArrayPtr frame = ZelkFrame::build(message, type);
    if (!frame || !encryptFrame(frame)) {
        qWarning() << "TCP frame not built, type" << int(type);
        return false;
    }
    const qint64 written = m_socket->write(frame->data(), frame->length());
    qDebug() << "TCP sent type" << int(type) << written;
    return written == frame->length();
}

QByteArray TCPConnection::verificationAnswer(const QByteArray &challenge)
{
    if (challenge.size() < 8)
        return QByteArray();
    QByteArray answer(8, '\0');
    for (int i = 0; i < 8; ++i)
        answer[i] = char(quint8((quint8(challenge.at(i)) ^ 0x5A) + 7 * i));
    return answer;
}

void TCPConnection::slotVerifyClientRequest(const Zelk::VerifyClient_Request &req)
{
    if (!req.has_version() || req.version() != "1") {
        // A newer server: tell the user once, after the reader has returned.
        qWarning() << "TCP server protocol version refused";
        if (!m_versionNoticeShown) {
            m_versionNoticeShown = true;
            QTimer::singleShot(0, this, [] {
                ZelkUiAnswers::information(nullptr, QStringLiteral("TorvanZelk"),
                                           QStringLiteral("文件传输模块已更新，请升级后软件进行体验！"));
            });
        }
        return;
    }
    const QByteArray challenge = QByteArray::fromStdString(req.verificationcode());
    const QByteArray answer = verificationAnswer(challenge);
    if (answer.isEmpty()) {
        closeLink("challenge shorter than eight bytes");
        return;
    }
    auto response = QSharedPointer<Zelk::VerifyClient_Response>::create();
    response->set_verificationcode(req.verificationcode());
    response->set_vryptographicode(answer.constData(), size_t(answer.size()));
    send(response, Zelk::TYPE_VERIFYCLIENT_RESPONSE);
}

void TCPConnection::slotVerifyClientResponse2(const Zelk::VerifyClient_Response2 &resp)
{
    if (resp.result() == Zelk::VerifyClient_Response2::FAILED) {
        closeLink("verification refused");
        return;
    }
    loginRequest();
}

void TCPConnection::loginRequest()
{
    auto request = QSharedPointer<Zelk::Login_Request>::create();
    request->set_employeeid(utf8(m_local.employeeId));
    request->set_torvanyunid(utf8(m_local.cloudId));
    request->set_logincode(utf8(m_local.loginCode));
    for (quint32 address : qAsConst(m_local.ipv4List))
        request->add_clientip(qint32(address));
    request->set_quorlorgid(utf8(m_local.customerId));
    send(request, Zelk::TYPE_LOGIN_REQUEST);
}

void TCPConnection::slotLoginResponse(const Zelk::Login_Response &resp)
{
    if (resp.result() == Zelk::Login_Response::FAILED) {
        qWarning() << "TCP sign-in refused:" << text(resp.errormsg());
        closeLink("sign-in refused");
        return;
    }
    m_signedIn = true;
    emit sigSignedIn();
    // Relayed sends that were waiting for the sign-in.
    const QSet<QString> pending = m_connectPending;
    m_connectPending.clear();
    for (const QString &peer : pending) {
        if (!m_signedIn || !m_sending.count(peer))
            continue;
        PushOfflineReminder_Request(peer);
        emit sigTransferConnect(peer);
    }
    if (!m_keepaliveTimer) {
        m_keepaliveTimer = new QTimer(this);
        connect(m_keepaliveTimer, &QTimer::timeout, this, &TCPConnection::slotKeepalive);
        m_keepaliveTimer->start(std::min(1000, ZelkFileTransConstants::keepAliveMs()));
    }
}

void TCPConnection::slotKeepalive()
{
    KeepaliveEmployee();
    if (m_keepaliveTimer)
        m_keepaliveTimer->start(ZelkFileTransConstants::keepAliveMs());
}

void TCPConnection::KeepaliveEmployee()
{
    if (!m_connected)
        return;
    auto request = QSharedPointer<Zelk::Keepalive_Request>::create();
    request->set_userid(utf8(m_local.employeeId));
    request->set_globalid(utf8(m_local.cloudId));
    request->set_quorlorgid(utf8(m_local.customerId));
    request->set_curclientstatuschgid(0);
    send(request, Zelk::TYPE_KEEPALIVE_REQUEST);
}

void TCPConnection::logoutRequest()
{
    auto request = QSharedPointer<Zelk::Logout_Request>::create();
    request->set_userid(utf8(m_local.employeeId));
    request->set_globalid(utf8(m_local.cloudId));
    request->set_quorlorgid(utf8(m_local.customerId));
    send(request, Zelk::TYPE_LOGOUT_REQUEST);
}

void TCPConnection::slotKickout(const Zelk::Kickout_Response &)
{
    qWarning() << "TCP kicked out";
    m_stopped = true;
    m_signedIn = false;
    deleteTimer(m_keepaliveTimer);
    deleteTimer(m_reconnectTimer);
    ++m_linkGeneration;
    m_socket->disconnectFromHost();
    m_connected = false;
    endAllRelays();
    emit sigKickout();
}

bool TCPConnection::GetEmployeeStatusAndIP(QList<ST_EmployeeInfo *> &colleagues)
{
    if (!m_signedIn)
        return false;
    m_pending = colleagues;
    m_localEntry = nullptr;
    for (ST_EmployeeInfo *colleague : qAsConst(m_pending)) {
        if (colleague && colleague->employeeId == m_local.employeeId)
            m_localEntry = colleague;
    }
    sendIpRequest();
    return true;
}

void TCPConnection::GetEmployeeIP()
{
    sendIpRequest();
}

void TCPConnection::sendIpRequest()
{
    auto request = QSharedPointer<Zelk::IP_Request>::create();
    request->set_userid(utf8(m_local.employeeId));
    request->set_globalid(utf8(m_local.cloudId));
    request->set_quorlorgid(utf8(m_local.customerId));
    for (const ST_EmployeeInfo *colleague : qAsConst(m_pending)) {
        if (colleague)
            request->add_destuserid(utf8(colleague->employeeId));
    }
    send(request, Zelk::TYPE_IP_REQUEST);
    qDebug() << "TCP get status and IP client";
}

void TCPConnection::applyStatus(ST_EmployeeInfo *colleague, Zelk::Status status)
{
    switch (status) {
    case Zelk::ONLINE:
        if (colleague->status == 0)
            break;
        if (colleague->statusMark != 0) {
            colleague->status = 1;
            colleague->statusMark = 1;
        } else {
            colleague->status = 2;
        }
        break;
    case Zelk::OFFLINE:
        colleague->status = 2;
        break;
    case Zelk::AWAY:
        break;
    }
}

void TCPConnection::applyIpResponse(const QList<ST_EmployeeInfo *> &pending, const ST_EmployeeInfo *localEntry,
                                    const Zelk::IP_Response &response)
{
    for (ST_EmployeeInfo *colleague : pending) {
        if (!colleague)
            continue;
        if (colleague->statusMark != 0) {
            colleague->status = 2;
            colleague->internetIp = 0;
        }
        colleague->ipv4List.clear();
    }
    for (const Zelk::IP_Info &info : response.ipinfo()) {
        const QString id = text(info.personstatus().userid());
        for (int i = 0; i < info.ipaddr_size(); ++i) {
            for (ST_EmployeeInfo *colleague : pending) {
                if (!colleague || colleague->employeeId != id)
                    continue;
                colleague->ipv4List.append(info.ipaddr(i));
                applyStatus(colleague, info.personstatus().userstatus());
                QHostAddress internet;
                colleague->internetIp =
                    internet.setAddress(text(info.internetip())) && internet.protocol() == QAbstractSocket::IPv4Protocol
                        ? internet.toIPv4Address()
                        : 0;
            }
        }
    }
    if (!pending.isEmpty() && localEntry) {
        for (ST_EmployeeInfo *colleague : pending) {
            if (colleague && colleague->statusMark != 0 && colleague->internetIp == localEntry->internetIp)
                colleague->status = 0;
        }
    }
}

void TCPConnection::slotIpResponse(const Zelk::IP_Response &resp)
{
    applyIpResponse(m_pending, m_localEntry, resp);
    // Kept for the receiving side, which trusts an offer only from an
    // address the server gave for its sender.
    for (const ST_EmployeeInfo *colleague : qAsConst(m_pending)) {
        if (colleague)
            ZelkFileTransferOptionIntf::instance()->setServerAddresses(colleague->employeeId, colleague->ipv4List);
    }
    emit sigEmployeeStatusGet();
    qDebug() << "TCP get status and IP client get";
}

void TCPConnection::slotStatusResponse(const Zelk::Status_Response &resp)
{
    for (const Zelk::Person_status &row : resp.status()) {
        const QString id = text(row.userid());
        for (ST_EmployeeInfo *colleague : qAsConst(m_pending)) {
            if (colleague && colleague->employeeId == id)
                applyStatus(colleague, row.userstatus());
        }
    }
    emit sigEmployeeStatusGet();
    GetEmployeeIP();
    qDebug() << "TCP get IP status get";
}

void TCPConnection::PushOfflineReminder_Request(const QString &employeeId)
{
    qDebug() << "TCP OfflineReminder Request start";
    auto request = QSharedPointer<Zelk::OfflineReminder_Request>::create();
    request->add_destuserid(utf8(employeeId));
    request->set_userid(utf8(m_local.employeeId));
    request->set_globalid(utf8(m_local.loginCode));
    request->set_quorlorgid(utf8(m_local.customerId));
    send(request, Zelk::TYPE_OFFLINEREMINDER_REQUEST);
}

QString TCPConnection::pushedNoticeText(const Zelk::MsgPush_Response &notice)
{
    return QStringLiteral("Apptype=") + QString::number(notice.apptype()) + QLatin1Char('|')
           + text(notice.contentmsg()) + QLatin1Char('|') + text(notice.pushtime());
}

void TCPConnection::slotMsgPush(const Zelk::MsgPush_Response &resp)
{
    qDebug() << "TCP message pushed" << m_local.realName;
    VekMessageCenter::sendMessage(ZelkFileTransConstants::PushedNoticeMessageId, pushedNoticeText(resp));
}

// ---- Relay through the server -------------------------------------------

void TCPConnection::connectRelayEvents()
{
    connect(m_events, &ZelkTCPLoginClientEvents::sigDataExchangeResponse, this,
            &TCPConnection::slotDataExchangeResponse);
    connect(m_events, &ZelkTCPLoginClientEvents::sigExchangeErrorResponse, this,
            &TCPConnection::slotExchangeErrorResponse);
    // Peer messages unwrapped from an exchange have a listener of their own,
    // so a bare peer message on the server link is never taken for one.
    m_relayEvents = new ZelkTCPTransferClientEvents;
    ZelkTCPTransferClientEvents *e = m_relayEvents;
    connect(e, &ZelkTCPTransferClientEvents::sigVerifyResponse, this, &TCPConnection::slotVerifyResponse);
    connect(e, &ZelkTCPTransferClientEvents::sigSendFileResponse, this, &TCPConnection::slotSendFileResponse);
    connect(e, &ZelkTCPTransferClientEvents::sigStartTransferFileResponse, this,
            &TCPConnection::slotStartTransferFileResponse);
    connect(e, &ZelkTCPTransferClientEvents::sigTransferFileDataResponse, this,
            &TCPConnection::slotTransferFileDataResponse);
    connect(e, &ZelkTCPTransferClientEvents::sigTransferFileSuccessResponse, this,
            &TCPConnection::slotTransferFileSuccessResponse);
    connect(e, &ZelkTCPTransferClientEvents::sigTransferFileBrokenRequest, this,
            &TCPConnection::slotTransferFileBrokenRequest);
    connect(e, &ZelkTCPTransferClientEvents::sigVerifyRequest, this, &TCPConnection::slotVerifyRequest);
    connect(e, &ZelkTCPTransferClientEvents::sigSendFileRequest, this, &TCPConnection::slotSendFileRequest);
    connect(e, &ZelkTCPTransferClientEvents::sigStartTransferFileRequest, this,
            &TCPConnection::slotStartTransferFileRequest);
    connect(e, &ZelkTCPTransferClientEvents::sigTransferFileDataRequest, this,
            &TCPConnection::slotStartTransferDataRequest);
    connect(e, &ZelkTCPTransferClientEvents::sigTransferFileSuccessRequest, this,
            &TCPConnection::slotSendFilefinishedRequest);

    auto header = QSharedPointer<Zelk::p2p_TransferFileData_Request>::create();
    header->set_fileflag(0);
    header->set_fileaddr(0);
    const ZelkByteArrayPtr encoded = ZelkMessageCodec::encode(header, Zelk::TYPE_TRANSFERFILEDATA_REQUEST);
    m_dataHeaderLength = encoded ? encoded->length() : 0;
}

bool TCPConnection::startTransferDataExchange(const ZelkByteArrayPtr &inner, const QString &employeeId)
{
    if (!inner || !m_signedIn) {
        qWarning() << "TCP date exchange: not signed in, nothing relayed to" << employeeId;
        return false;
    }
    auto request = QSharedPointer<Zelk::DataExchange_Request>::create();
    request->set_userid(utf8(m_local.employeeId));
    request->set_globalid(utf8(m_local.cloudId));
    request->set_quorlorgid(utf8(m_local.customerId));
    request->add_destuserid(utf8(employeeId.isEmpty() ? m_local.employeeId : employeeId));
    ZelkByteArrayPtr frame = ZelkFrame::build(request, Zelk::TYPE_EXCHANGE_REQUEST, inner->data(), inner->length());
    if (!frame || !encryptFrame(frame)) {
        qWarning() << "TCP date exchange: frame not built";
        return false;
    }
    const qint64 written = m_socket->write(frame->data(), frame->length());
    qDebug() << "TCP date exchange" << written;
    return written == frame->length();
}

bool TCPConnection::sendPeer(const ZelkMessagePtr &message, Zelk::MSGType type, const QString &peerId,
                             const char *payload, int payloadLength)
{
    return startTransferDataExchange(ZelkFrame::buildInner(message, type, payload, payloadLength), peerId);
}

void TCPConnection::setHostAddr(QHostAddress, int, QString &peerId)
{
    // The server finds the colleague by his id; the address plays no part.
    RelaySend &entry = m_sending[peerId];
    entry.stopped = false;
    if (!m_signedIn) {
        // Answered once a sign-in succeeds; the send manager bounds the wait.
        m_connectPending.insert(peerId);
        return;
    }
    PushOfflineReminder_Request(peerId);
    emit sigTransferConnect(peerId);
}

void TCPConnection::startTransferVerify(ST_EmployeeInfo *peer)
{
    if (!peer)
        return;
    auto found = m_sending.find(peer->employeeId);
    if (found != m_sending.end())
        closeRelayFile(found->second);
    auto req = QSharedPointer<Zelk::p2p_verify_Request>::create();
    req->set_globalid(utf8(m_local.cloudId));
    req->set_verifieduser(utf8(peer->employeeId));
    req->set_requestuser(utf8(m_local.employeeId));
    sendPeer(req, Zelk::TYPE_VERIFY_REQUEST, peer->employeeId);
    qDebug() << "relay verify Request" << peer->employeeId;
}

void TCPConnection::startTransferRequest(QMap<QString, ZelkTransFileInfo> files, QString &description,
                                         QString &peerId)
{
    sendPeer(offerRequest(m_local, files, description), Zelk::TYPE_SENDFILE_REQUEST, peerId);
    qDebug() << "relay send file Request" << peerId;
}

void TCPConnection::closeRelayFile(RelaySend &entry)
{
    entry.awaitingAck = false;
    if (!entry.file)
        return;
    entry.file->close();
    entry.file.reset();
}

void TCPConnection::failRelayFile(const QString &peerId, const char *why)
{
    qWarning() << "relay transfer to" << peerId << "failed:" << why;
    auto found = m_sending.find(peerId);
    if (found != m_sending.end()) {
        closeRelayFile(found->second);
        found->second.stopped = true;
    }
    // From the event loop: the caller may be the manager's own slot.
    QMetaObject::invokeMethod(
        this, [this, peerId] { emit sigTransferFinished(false, peerId); }, Qt::QueuedConnection);
}

void TCPConnection::startTransferFile(ZelkTransFileInfo file, QString &peerId)
{
    RelaySend &entry = m_sending[peerId];
    entry.stopped = false;
    closeRelayFile(entry);
    entry.path = file.filePath;
    entry.file.reset(new QFile(entry.path));
    if (!entry.file->open(QIODevice::ReadOnly)) {
        entry.file.reset();
        failRelayFile(peerId, "source cannot be opened");
        return;
    }
    entry.fileSize = entry.file->size();
    entry.started = false;
    entry.sent = 0;
    entry.remaining = entry.fileSize;
    qDebug() << "Transfer send total" << entry.fileSize;
    sendPeer(fileStartRequest(m_local, file, entry.path, entry.fileSize), Zelk::TYPE_STARTTRANSFERFILE_REQUEST,
             peerId);
    qDebug() << "start file Request" << peerId;
}

void TCPConnection::cancelTransfer(ST_EmployeeInfo *peer, int, bool quiet)
{
    if (!peer)
        return;
    const QString peerId = peer->employeeId;
    auto found = m_sending.find(peerId);
    if (found != m_sending.end()) {
        closeRelayFile(found->second);
        m_sending.erase(found);
    }
    m_connectPending.remove(peerId);
    if (!quiet) {
        QString id = peerId;
        SendFileTransferBroken(0, id);
    }
}

void TCPConnection::pauseTransferFile(ST_EmployeeInfo *peer, int fileFlag)
{
    if (!peer)
        return;
    auto found = m_sending.find(peer->employeeId);
    if (found != m_sending.end()) {
        found->second.stopped = true;
        found->second.awaitingAck = false;
    }
    QString id = peer->employeeId;
    SendFileTransferBroken(fileFlag, id);
}

void TCPConnection::SendFileRespose(bool refused, QString &peerId)
{
    auto resp = QSharedPointer<Zelk::p2p_SendFile_Response>::create();
    resp->set_result(refused ? Zelk::p2p_SendFile_Response::REFUSED : Zelk::p2p_SendFile_Response::SUCCESS);
    resp->set_errormsg("");
    sendPeer(resp, Zelk::TYPE_SENDFILE_RESPONSE, peerId);
    qDebug() << "relay send file Response" << peerId << refused;
}

void TCPConnection::SendFileStartRespose(qint64 fileAddr, Zelk::p2p_StartTransferFile_Reponse_Result result,
                                         QString &peerId)
{
    auto resp = QSharedPointer<Zelk::p2p_StartTransferFile_Reponse>::create();
    resp->set_result(result);
    resp->set_errormsg("");
    resp->set_fileaddr(quint64(qMax<qint64>(0, fileAddr)));
    sendPeer(resp, Zelk::TYPE_STARTTRANSFERFILE_RESPONSE, peerId);
    auto found = m_receiving.find(peerId);
    if (found != m_receiving.end()) {
        RelayReceive &entry = *found;
        entry.clock.start();
        entry.receiving = result != Zelk::p2p_StartTransferFile_Reponse::Skip
                          && result != Zelk::p2p_StartTransferFile_Reponse::Error;
        entry.received = 0;
        entry.base = qBound<qint64>(0, fileAddr, entry.fileSize);
    }
    qDebug() << "Start TransferFile Reponse" << peerId;
}

void TCPConnection::SendFileFinshiedRespose(bool ok, QString &errorText, QString &peerId)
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

void TCPConnection::SendFileTransferBroken(int fileFlag, QString &peerId)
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

void TCPConnection::forgetRelaySender(const QString &employeeId)
{
    auto found = m_receiving.find(employeeId);
    if (found != m_receiving.end() && --found->holders <= 0)
        m_receiving.erase(found);
}

void TCPConnection::sendNextData(const QString &peerId)
{
    auto found = m_sending.find(peerId);
    if (found == m_sending.end())
        return;
    RelaySend &entry = found->second;
    if (entry.stopped || !entry.file)
        return;
    if (entry.sent >= entry.fileSize) {
        qDebug() << "Transfer data finished" << peerId << entry.sent;
        const QDateTime modified = QFileInfo(entry.path).lastModified();
        closeRelayFile(entry);
        auto req = QSharedPointer<Zelk::p2p_TransferFileSuccess_Request>::create();
        req->set_fileflag(0);
        req->set_lastmodified(quint32(modified.isValid() ? modified.toSecsSinceEpoch() : 0));
        sendPeer(req, Zelk::TYPE_TRANSFERFILESUCCESS_REQUEST, peerId);
        return;
    }
    const qint64 n = relayDataBytes(entry.remaining, m_dataHeaderLength);
    if (m_readBlock.size() < n)
        m_readBlock.resize(int(n));
    const qint64 k = entry.file->read(m_readBlock.data(), n);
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
    entry.awaitingAck = true;
    entry.sent += k;
    entry.remaining -= k;
    const qint64 elapsed = entry.clock.isValid() ? entry.clock.elapsed() : 0;
    const double speed = elapsed > 0 ? double(entry.sent) / double(elapsed) : 0.0;
    emit sigBytesArrived(speed, entry.sent, entry.fileSize, peerId);
}

const char *TCPConnection::checkRelayedFrame(const char *data, int length, ZelkFrame::Parts *inner, int *type)
{
    if (length > RelayChunk || !ZelkFrame::parseInner(data, length, inner))
        return "relayed frame breaks the layout";
    Zelk::CP_Message envelope;
    if (!envelope.ParsePartialFromArray(inner->header, inner->headerLength))
        return "relayed header does not parse";
    *type = int(envelope.msgtype());
    if (inner->payloadLength > 0 && *type != Zelk::TYPE_TRANSFERFILEDATA_REQUEST)
        return "relayed payload outside a data frame";
    return nullptr;
}

void TCPConnection::slotDataExchangeResponse(const Zelk::DataExchange_Response &resp, const char *data, int length)
{
    const QString peer = text(resp.userid());
    if (peer.isEmpty() || peer == m_local.employeeId) {
        qWarning() << "data exchange Response without a sender, dropped";
        return;
    }
    ZelkFrame::Parts inner;
    int type = -1;
    if (const char *why = checkRelayedFrame(data, length, &inner, &type)) {
        endRelayPeer(peer, why);
        return;
    }
    const bool dataFrame = type == Zelk::TYPE_TRANSFERFILEDATA_REQUEST;
    if (dataFrame) {
        auto found = m_receiving.find(peer);
        if (found == m_receiving.end() || !found->receiving) {
            qWarning() << "relayed data from" << peer << "outside a reception, dropped";
            return;
        }
        RelayReceive &entry = *found;
        if (entry.base + entry.received + inner.payloadLength > entry.fileSize) {
            endRelayPeer(peer, "relayed data beyond the announced size");
            return;
        }
        entry.received += inner.payloadLength;
        const qint64 done = entry.received + entry.base;
        const qint64 elapsed = entry.clock.elapsed();
        const double speed = elapsed > 0 ? double(done) / double(elapsed) : 0.0;
        emit sigBytesArrived(speed, done, entry.fileSize, inner.payload, qlonglong(inner.payloadLength), peer);
        qDebug() << "Transfer recieved paras" << peer << done << entry.fileSize;
    }
    const QString outer = m_dispatchPeer;
    m_dispatchPeer = peer;
    ZelkMessageCodec::decode(m_relayEvents, IZelkEvents::contextOf(this), inner.header, inner.headerLength,
                             inner.payload, inner.payloadLength, ZelkMessageCodec::PeerMessagesOnly);
    m_dispatchPeer = outer;
    qDebug() << "data exchange Response" << peer << type;
}

void TCPConnection::endRelayPeer(const QString &peerId, const char *why)
{
    qWarning() << "relay from" << peerId << "ended:" << why;
    bool known = false;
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
        receiving->receiving = false;
        receiving->endPending = false;
        QString id = peerId;
        SendFileTransferBroken(1, id);
        emit sigTransferDisConnect(peerId);
    }
    if (!known)
        qWarning() << "relay: no transfer with" << peerId;
}

void TCPConnection::endAllRelays()
{
    m_connectPending.clear();
    QStringList sending;
    for (auto &item : m_sending) {
        closeRelayFile(item.second);
        sending << item.first;
    }
    m_sending.clear();
    const QStringList receiving = m_receiving.keys();
    m_receiving.clear();
    cancelDeliverAfterReading();
    for (const QString &id : qAsConst(sending))
        emit sigTransferDisConnect(id);
    for (const QString &id : receiving)
        emit sigTransferDisConnect(id);
}

void TCPConnection::slotExchangeErrorResponse(const Zelk::ExchangeError_Response &resp)
{
    const QString peer = text(resp.userid());
    qWarning() << "relay: the server cannot reach" << peer;
    if (m_sending.count(peer))
        emit sigTransferDisConnect(peer);
    if (m_receiving.contains(peer))
        emit sigTransferDisConnect(peer);
}

void TCPConnection::slotVerifyResponse(const Zelk::p2p_verify_Response &resp)
{
    const QString peer = m_dispatchPeer;
    if (!m_sending.count(peer)) {
        qWarning() << "relayed verify Response from" << peer << "without a send, ignored";
        return;
    }
    emit sigTransferVerify(resp.result() == Zelk::p2p_verify_Response::SUCCESS, peer, text(resp.errormsg()));
}

void TCPConnection::slotSendFileResponse(const Zelk::p2p_SendFile_Response &resp)
{
    const QString peer = m_dispatchPeer;
    if (!m_sending.count(peer)) {
        qWarning() << "relayed send file Response from" << peer << "without a send, ignored";
        return;
    }
    emit sigTransferStart(resp.result() == Zelk::p2p_SendFile_Response::SUCCESS, peer);
}

void TCPConnection::slotStartTransferFileResponse(const Zelk::p2p_StartTransferFile_Reponse &resp)
{
    const QString peer = m_dispatchPeer;
    auto found = m_sending.find(peer);
    if (found == m_sending.end() || !found->second.file || found->second.stopped || found->second.started) {
        qWarning() << "relayed start Response from" << peer << "without a file start, ignored";
        return;
    }
    RelaySend &entry = found->second;
    entry.started = true;
    switch (resp.result()) {
    case Zelk::p2p_StartTransferFile_Reponse::Skip:
        closeRelayFile(entry);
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
    entry.clock.start();
    entry.sent = offset;
    entry.remaining = entry.fileSize - offset;
    if (!entry.file->seek(offset)) {
        failRelayFile(peer, "seek failed");
        return;
    }
    sendNextData(peer);
}

void TCPConnection::slotTransferFileDataResponse()
{
    const QString peer = m_dispatchPeer;
    auto found = m_sending.find(peer);
    // One frame in flight: an acknowledgement nothing waits for sends nothing.
    if (found == m_sending.end() || !found->second.awaitingAck)
        return;
    found->second.awaitingAck = false;
    sendNextData(peer);
}

void TCPConnection::slotTransferFileSuccessResponse(const Zelk::p2p_TransferFileSuccess_Response &resp)
{
    const QString peer = m_dispatchPeer;
    auto found = m_sending.find(peer);
    if (found == m_sending.end()) {
        qWarning() << "relayed end Response from" << peer << "without a send, ignored";
        return;
    }
    closeRelayFile(found->second);
    const bool ok = resp.result() == Zelk::p2p_TransferFileSuccess_Response::OK
                    || resp.result() == Zelk::p2p_TransferFileSuccess_Response::Finished;
    if (!ok)
        qWarning() << "relayed end answered Error by" << peer << text(resp.errormsg());
    emit sigTransferFinished(ok, peer);
}

void TCPConnection::slotTransferFileBrokenRequest(const Zelk::p2p_TransferFileBroken_Request &req)
{
    const QString peer = m_dispatchPeer;
    const int flag = int(req.fileflag());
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

void TCPConnection::slotVerifyRequest(const Zelk::p2p_verify_Request &req)
{
    // The server names the asker; what the request claims does not count.
    const QString peer = m_dispatchPeer;
    auto resp = QSharedPointer<Zelk::p2p_verify_Response>::create();
    m_relayVerified.remove(peer);
    if (text(req.verifieduser()) != m_local.employeeId || m_local.employeeId.isEmpty()) {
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

void TCPConnection::slotSendFileRequest(const Zelk::p2p_SendFile_Request &req)
{
    const QString peer = m_dispatchPeer;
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
    emit signewConnection(this, req, peer);
    // Told when he goes offline while the offer is open.
    PushOfflineReminder_Request(peer);
}

void TCPConnection::slotStartTransferFileRequest(const Zelk::p2p_StartTransferFile_Request &req)
{
    const QString peer = m_dispatchPeer;
    auto found = m_receiving.find(peer);
    if (found == m_receiving.end()) {
        qWarning() << "relayed file start from" << peer << "without an offer, ignored";
        return;
    }
    found->fileSize = qint64(qMin<quint64>(req.filetotalsize(), quint64(std::numeric_limits<qint64>::max())));
    found->receiving = false;
    emit sigClientTransferFileStart(req, peer);
}

void TCPConnection::slotStartTransferDataRequest(const char *, int)
{
    // The bytes went to the receiver before the frame was decoded.
    const QString peer = m_dispatchPeer;
    auto resp = QSharedPointer<Zelk::p2p_TransferFileData_Response>::create();
    resp->set_result(Zelk::p2p_TransferFileData_Response::OK);
    resp->set_errormsg("");
    resp->set_fileflag(0);
    sendPeer(resp, Zelk::TYPE_TRANSFERFILEDATA_RESPONSE, peer);
}

void TCPConnection::slotSendFilefinishedRequest(const Zelk::p2p_TransferFileSuccess_Request &req)
{
    const QString peer = m_dispatchPeer;
    auto found = m_receiving.find(peer);
    if (found == m_receiving.end() || !found->receiving) {
        qWarning() << "relayed file end from" << peer << "outside a reception, ignored";
        return;
    }
    found->end = req;
    found->endPending = true;
    deliverAfterReading([this] { slotWaitFinshed(); });
}

void TCPConnection::slotWaitFinshed()
{
    if (isReading())
        return;
    const QStringList peers = m_receiving.keys();
    for (const QString &peer : peers) {
        auto found = m_receiving.find(peer);
        if (found == m_receiving.end() || !found->endPending)
            continue;
        found->endPending = false;
        found->receiving = false;
        const Zelk::p2p_TransferFileSuccess_Request end = found->end;
        emit sigTransferFileFinshed(end, peer);
        qDebug() << "one TransferFile finished" << peer;
    }
}
