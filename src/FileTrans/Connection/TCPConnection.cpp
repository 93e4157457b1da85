/*
 * Keeps one socket link to a message server and carries it through verification, sign-in,
 * keep-alive and reconnection. A connect attempt starts from the identity and address found at
 * that moment. Arriving bytes are cut into frames, deciphered and decoded, and m_events passes the
 * messages on as signals to slots here, to the look-ups or to the relay. The server speaks first:
 * its challenge is answered, its verdict leads to the login request, and only a login response
 * sets m_signedIn, which relayed exchanges require. Link changes raise m_linkGeneration, and a
 * kick-out sets m_stopped, which ends reconnection.
 */
#include "FileTrans/Connection/TCPConnection.h"

#include "Common/bus/VekMessageCenter.h"
#include "Interfaces/VekLoginRecord.h"
#include "Common/system/ZelkSettingsValues.h"
#include "FileTrans/Connection/ZelkColleagueLookup.h"
#include "FileTrans/Connection/ZelkRelayConnection.h"
#include "FileTrans/Connection/ZelkServerFrameCipher.h"
#include "FileTrans/Connection/ZelkWireText.h"
#include "FileTrans/ProtoClass/ZelkFrame.h"
#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Records/ZelkFileTransConstants.h"
#include "FileTrans/Records/ZelkLocalIdentity.h"
#include "FileTrans/Connection/ZelkTCPLoginClientEvents.h"
#include "Platform/PlatformSocketKeepAlive.h"
#include "Platform/PlatformSocketWrite.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace {

// Null until the first getInstance() and again after releaseInstance(). It is read and written
// without a lock, so callers must stay on one thread.
TCPConnection *s_instance = nullptr;

// Bound on the wait for the sign-out to leave at teardown.
constexpr int LogoutWriteTimeoutMs = 1000;

using ZelkWireText::text;
using ZelkWireText::utf8;

} // namespace

// The owner counts only on the call that creates the object; later calls return the existing
// connection and ignore their argument. Creating it already starts the first connect attempt.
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

// m_testIdentity makes readIdentity() keep the identity given here instead of overwriting m_local
// on each attempt. m_owner stays null on this path.
TCPConnection::TCPConnection(const ST_EmployeeInfoTansfer &identity)
    : m_testIdentity(true)
    , m_local(identity)
{
    init();
}

// The signals are wired before ConnectToHost() runs at the end, so no outcome of the first attempt
// can be missed. m_events has no parent and is deleted by the destructor; the other objects are
// children of this one.
void TCPConnection::init()
{
    m_events = new ZelkTCPLoginClientEvents;
    m_lookup = new ZelkColleagueLookup(this);
    m_relay = new ZelkRelayConnection(this);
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
    connect(m_events, &ZelkTCPLoginClientEvents::sigStatusResponse, m_lookup, &ZelkColleagueLookup::slotStatusResponse);
    connect(m_events, &ZelkTCPLoginClientEvents::sigIpResponse, m_lookup, &ZelkColleagueLookup::slotIpResponse);
    connect(m_events, &ZelkTCPLoginClientEvents::sigKickout, this, &TCPConnection::slotKickout);
    connect(m_events, &ZelkTCPLoginClientEvents::sigMsgPush, this, &TCPConnection::slotMsgPush);
    connect(m_events, &ZelkTCPLoginClientEvents::sigDataExchangeResponse, this,
            &TCPConnection::slotDataExchangeResponse);
    connect(m_events, &ZelkTCPLoginClientEvents::sigExchangeErrorResponse, this,
            &TCPConnection::slotExchangeErrorResponse);
    ConnectToHost();
}

TCPConnection::~TCPConnection()
{
    deleteTimer(m_keepaliveTimer);
    deleteTimer(m_reconnectTimer);
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    // From here on the socket no longer calls the slots of this object, so closing it cannot arm a
    // new reconnect timer or reach the relay after its deletion.
    m_socket->disconnect(this);
    if (m_connected) {
        logoutRequest();
        // The sign-out must leave before the link closes.
        QElapsedTimer waited;
        waited.start();
        // waitForBytesWritten() may return after only part of the data has gone, hence the loop.
        // All rounds share one budget: if the first took 300 ms, the next may wait 700 ms at most.
        while (m_socket->bytesToWrite() > 0 && waited.elapsed() < LogoutWriteTimeoutMs) {
            if (!m_socket->waitForBytesWritten(int(LogoutWriteTimeoutMs - waited.elapsed())))
                break;
        }
    }
    delete m_events;
    m_events = nullptr;
    // The relay is a child too, but deleting it here lets it go while the socket still exists
    // rather than at some point in the child clean-up.
    delete m_relay;
    m_relay = nullptr;
    m_socket->disconnectFromHost();
}

// Runs afresh on every attempt, so a login record that appears later, or a changed server, is
// picked up by the next reconnect tick. On false, host and port are left untouched.
bool TCPConnection::readIdentity(QString *host, quint16 *port)
{
    // The server comes from the login record in both modes; the identity
    // too unless one was given.
    VekLoginRecord record;
    const bool haveRecord = ZelkLocalIdentity::loginRecord(&record);
    if (!m_testIdentity) {
        if (!haveRecord) {
            qWarning() << "TCP connect: no login record";
            return false;
        }
        ZelkLocalIdentity::current(m_local);
    }
    if (m_local.employeeId.isEmpty()) {
        qWarning() << "TCP connect: no employee id";
        return false;
    }
    bool ok = false;
    // Text that is not a number, 0 and anything above 65535 give the default port: " 8080 " yields
    // 8080, while "70000" or an empty field yields DefaultMessageServerPort.
    const uint value = record.messageServerPort.trimmed().toUInt(&ok, 10);
    *port = ok && value > 0 && value <= 65535 ? quint16(value) : ZelkFileTransConstants::DefaultMessageServerPort;
    *host = record.messageServerHost.trimmed();
    if (host->isEmpty())
        *host = configIniValue(ZelkFileTransConstants::MessageServerHostKey,
                               ZelkFileTransConstants::DefaultMessageServerHost);
    return true;
}

// A literal IP address connects at once; any other text goes through an asynchronous name look-up
// that ends in slot_get_ip(). Both the first attempt and every reconnect tick enter here.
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
    // At most one look-up is outstanding, so a late answer to an earlier one cannot start a second
    // connect.
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    // A lookup that hangs is started again on the reconnect schedule.
    armReconnect();
    m_lookupId = QHostInfo::lookupHost(host, this, SLOT(slot_get_ip(QHostInfo)));
}

void TCPConnection::slot_get_ip(const QHostInfo &info)
{
    // The look-up is finished, so its id must not be passed to abortHostLookup() any more.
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
    // A reconnect tick can come while the previous attempt is still under way; connectToHost()
    // needs an unconnected socket, so that attempt is dropped first.
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    m_socket->connectToHost(m_serverAddress, m_port, QIODevice::ReadWrite);
}

// Safe to call from several failure paths in a row, since a running timer is left alone. The first
// tick comes after one second at most; slotConnectalive() then changes to the full interval. With
// reconnectMs() at 5000, attempts follow after 1000 ms and then every 5000 ms.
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
    // The timer keeps running during the attempt, so one that neither succeeds nor fails is
    // replaced at the next tick. slotSuccConnect() is what ends the series.
    if (m_reconnectTimer)
        m_reconnectTimer->start(ZelkFileTransConstants::reconnectMs());
    ConnectToHost();
}

// Takes the pointer by reference and nulls it, because the arming code reads null as "no timer".
// deleteLater() is needed since the call can come from the timer's own timeout, as in
// slotConnectalive().
void TCPConnection::deleteTimer(QTimer *&timer)
{
    if (!timer)
        return;
    timer->stop();
    timer->deleteLater();
    timer = nullptr;
}

// Everything that belongs to one link starts anew here. A frame count or half-read frame kept from
// the previous link would make the reader misjudge the new server's first, clear frame.
void TCPConnection::slotSuccConnect()
{
    qDebug() << "Connect TCP server successed.";
    ++m_linkGeneration;
    m_frameCount = 0;
    m_connected = true;
    m_signedIn = false;
    m_reader.reset();
    // Relayed exchanges are small and answered one by one: no Nagle wait.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Relayed transfers wait on this link for colleagues' users without a
    // bound of their own: a server that is gone is noticed within the peer
    // bound, as a colleague's own link would be.
    PlatformSocketKeepAlive::arm(m_socket, ZelkFileTransConstants::peerWaitMs());
    deleteTimer(m_reconnectTimer);
}

// For an established link, abort() normally runs slotdisConnectToHost() before it returns;
// m_connected is then already false and armReconnect() finds its timer running. The direct call
// covers the case where the signal did not get through.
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
    // Remembered before the flag is cleared: the relay hears of a failed link only if there was
    // one.
    const bool wasLinked = m_connected;
    qDebug() << "TCP disconnect";
    ++m_linkGeneration;
    m_connected = false;
    m_signedIn = false;
    m_reader.reset();
    deleteTimer(m_keepaliveTimer);
    // With the old timer gone and m_connected false, armReconnect() starts a fresh series with its
    // short first wait. The look-ups and the relay are told after the flags are cleared, so a
    // relayed send they try in response is refused.
    deleteTimer(m_reconnectTimer);
    m_lookup->linkLost();
    armReconnect();
    if (wasLinked)
        m_relay->linkFailed(QAbstractSocket::SocketError(0));
    m_relay->endAllRelays();
}

void TCPConnection::slotFailed(QAbstractSocket::SocketError ret)
{
    qCritical() << "TCP connect error" << ret;
    if (ret == QAbstractSocket::ConnectionRefusedError)
        qCritical() << "TCP connect failed";
    deleteTimer(m_keepaliveTimer);
    m_relay->linkFailed(ret);
    // When an established link fails, disconnected() follows and slotdisConnectToHost() arms the
    // reconnect. A failed attempt to connect has no such signal, so it is armed here.
    if (!m_connected)
        armReconnect();
}

// One read may hold several frames or only part of one; m_reader keeps the remainder for the next
// call. Bytes that turn up while no link counts as connected are read and dropped.
void TCPConnection::slotReceiveData()
{
    const QByteArray bytes = m_socket->readAll();
    if (!m_connected)
        return;
    m_reading = true;
    // A handler called from decode() may close the link, which raises m_linkGeneration. The
    // comparison then ends the loop, so frames left over from the old link are not dispatched and
    // the reset reader is not touched.
    const quint64 link = m_linkGeneration;
    m_reader.append(bytes);
    ZelkByteArray frame;
    while (link == m_linkGeneration && m_reader.next(&frame) == ZelkFrameReader::FrameReady) {
        // The server's first frame on each link is clear, every later one
        // enciphered.
        ++m_frameCount;
        // The count is raised before this test: frame 1 is decoded as it came, frame 2 and later
        // ones must decipher first.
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
    // Cleared before the relay is told, because work held back until the reader returns runs only
    // once isReading() is false.
    m_reading = false;
    m_relay->readerReturned();
}

bool TCPConnection::send(const ZelkMessagePtr &message, Zelk::MSGType type)
{
    ZelkByteArrayPtr frame = ZelkFrame::build(message, type);
    if (!frame || !encryptFrame(frame)) {
        qWarning() << "TCP frame not built, type" << int(type);
        return false;
    }
    const bool written = PlatformSocketWrite::writeNow(m_socket, frame->data(), frame->length());
    qDebug() << "TCP sent type" << int(type) << written;
    return written;
}

// Each answer byte is the challenge byte XOR 0x5A plus 7 times its index, cut to eight bits. Byte
// 0 of 0x00 gives 0x5A; byte 5 of 0xA5 gives 255 + 35 = 290, which wraps to 0x22. Challenge bytes
// after the eighth are not used.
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
    // Only the exact text "1" is accepted. Otherwise no answer is sent and the link stays open
    // without a sign-in.
    if (!req.has_version() || req.version() != "1") {
        // A newer server: tell the user once, after the reader has returned.
        qWarning() << "TCP server protocol version refused";
        if (!m_versionNoticeShown) {
            m_versionNoticeShown = true;
            QTimer::singleShot(0, this, [this] {
                emit sigNotice(QStringLiteral("TorvanZelk"), QStringLiteral("文件传输模块已更新，请升级后软件进行体验！"));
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
    // Any result other than FAILED goes on to the sign-in.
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
    // Must be set before the signal and the relay call, since startTransferDataExchange() refuses
    // to send while it is false.
    m_signedIn = true;
    emit sigSignedIn();
    // Relayed sends that were waiting for the sign-in.
    m_relay->linkSignedIn();
    // slotdisConnectToHost() removes the timer with its link, so each sign-in on a new link starts
    // one. The first keep-alive leaves within a second; slotKeepalive() then sets the full
    // interval.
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
    // Set first because disconnectFromHost() may report disconnected() at once, and the
    // armReconnect() reached that way must do nothing. No code here clears it again.
    m_stopped = true;
    m_signedIn = false;
    deleteTimer(m_keepaliveTimer);
    deleteTimer(m_reconnectTimer);
    // The kick-out is dispatched from inside the reader loop, and the new generation stops that
    // loop from handling further frames.
    ++m_linkGeneration;
    m_socket->disconnectFromHost();
    m_connected = false;
    m_lookup->linkLost();
    m_relay->endAllRelays();
    emit sigKickout();
}

// Joins three fields with bars: type 3, content "hello" and time "10:00" give
// "Apptype=3|hello|10:00".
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

// The inner frame is appended to the exchange request and both are enciphered together as one
// outer frame. True means the write succeeded, not that the colleague received anything.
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
    // Out now: the colleague's answer to it is what the transfer waits for.
    const bool written = PlatformSocketWrite::writeNow(m_socket, frame->data(), frame->length());
    qDebug() << "TCP date exchange" << written << frame->length();
    return written;
}

void TCPConnection::slotDataExchangeResponse(const Zelk::DataExchange_Response &resp, const char *data, int length)
{
    // The server names the colleague; the relayed frame's own claims do not count.
    const QString peer = text(resp.userid());
    // A frame that names the local user as its sender is dropped as well, so the relay sees only
    // other users as peers.
    if (peer.isEmpty() || peer == m_local.employeeId) {
        qWarning() << "data exchange Response without a sender, dropped";
        return;
    }
    m_relay->frameArrived(peer, data, length);
}

void TCPConnection::slotExchangeErrorResponse(const Zelk::ExchangeError_Response &resp)
{
    m_relay->peerUnreachable(text(resp.userid()));
}
