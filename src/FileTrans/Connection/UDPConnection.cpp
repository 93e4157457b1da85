/*
 * Announces the local user by UDP broadcast and answers look-ups of who else has announced
 * himself. Incoming datagrams go through the frame decoder to m_events, whose signals lead back
 * here: a newcomer is answered with a fresh sign-in, at a limited rate, and a new user is passed
 * on as sigUserUpdate. Look-ups do not touch the network; they read the shared table of the option
 * record. Construction ends with an announcement and destruction sends the sign-out, so the socket
 * must exist throughout.
 */
#include "FileTrans/Connection/UDPConnection.h"

#include "FileTrans/ProtoClass/ZelkFrame.h"
#include "FileTrans/Records/ZelkFileTransConstants.h"
#include "FileTrans/Records/ZelkLocalIdentity.h"
#include "FileTrans/Records/ZelkFileTransferOptionIntf.h"
#include "FileTrans/Connection/ZelkUDPLoginClientEvents.h"

#include <QDebug>
#include <QNetworkDatagram>
#include <QTimer>

namespace {

UDPConnection *s_instance = nullptr;

// A presence announcement is one small frame; anything larger is not one.
constexpr int MaxDatagram = 65536;

} // namespace

UDPConnection *UDPConnection::getInstance()
{
    if (!s_instance)
        s_instance = new UDPConnection;
    return s_instance;
}

UDPConnection *UDPConnection::instance()
{
    return s_instance;
}

void UDPConnection::releaseInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

UDPConnection::UDPConnection(QObject *parent)
    : QObject(parent)
    , m_port(ZelkFileTransConstants::lanPort())
{
    // The events object gets the identity once, here, whereas sndMsg reads it afresh for each
    // announcement.
    m_events = new ZelkUDPLoginClientEvents;
    ST_EmployeeInfoTansfer local;
    ZelkLocalIdentity::current(local);
    m_events->setLocalIdentity(local);
    m_socket = new QUdpSocket(this);
    // Every client on the machine shares the real port; a port of its own
    // is its alone.
    const QAbstractSocket::BindMode mode = m_port == 0
        ? QAbstractSocket::DontShareAddress
        : QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;
    // With port 0 the system picks one, say 50123, and m_port must take it over because
    // announcements are sent to m_port as well. A failed bind is logged and construction goes on.
    if (!m_socket->bind(QHostAddress::AnyIPv4, m_port, mode))
        qWarning() << "UDP presence cannot bind port" << m_port << m_socket->errorString();
    else if (m_port == 0)
        m_port = m_socket->localPort();
    m_replyTimer = new QTimer(this);
    m_replyTimer->setSingleShot(true);
    connect(m_replyTimer, &QTimer::timeout, this, &UDPConnection::slotUserEnter);
    connect(m_events, &ZelkUDPLoginClientEvents::sigUserEnter, this, &UDPConnection::slotUserEnter);
    connect(m_events, &ZelkUDPLoginClientEvents::sigUserNew, this, &UDPConnection::slotUserNew);
    connect(m_socket, &QUdpSocket::readyRead, this, &UDPConnection::processPendingDatagrams);
    connect(m_socket, &QUdpSocket::disconnected, this, &UDPConnection::slotUserLeft);
    // The sign-out goes first; in reverse order the last word on the network would be that the
    // user has left.
    sndMsg(LoginTransferSignOut);
    sndMsg(LoginTransferSignIn);
}

UDPConnection::~UDPConnection()
{
    // Socket signals are cut off first, so no datagram is decoded through m_events once it has
    // been deleted.
    m_socket->disconnect(this);
    sndMsg(LoginTransferSignOut);
    delete m_events;
}

void UDPConnection::sndMsg(LoginTransferType type)
{
    ST_EmployeeInfoTansfer local;
    ZelkLocalIdentity::current(local);
    ZelkByteArrayPtr frame;
    if (type == LoginTransferSignIn) {
        auto request = QSharedPointer<Zelk::Login_Request>::create();
        request->set_employeeid(local.employeeId.toStdString());
        request->set_torvanyunid(local.cloudId.toStdString());
        request->set_logincode(local.loginCode.toStdString());
        request->set_quorlorgid(local.customerId.toStdString());
        for (quint32 address : qAsConst(local.ipv4List))
            request->add_clientip(qint32(address));
        frame = ZelkFrame::build(request, Zelk::TYPE_LOGIN_REQUEST);
        qDebug() << "UDP client login";
    } else {
        auto request = QSharedPointer<Zelk::Logout_Request>::create();
        request->set_userid(local.employeeId.toStdString());
        request->set_globalid(local.cloudId.toStdString());
        // The company lets receivers ignore other companies' sign-outs.
        request->set_quorlorgid(local.customerId.toStdString());
        frame = ZelkFrame::build(request, Zelk::TYPE_LOGOUT_REQUEST);
        qDebug() << "UDP client login out";
    }
    if (!frame)
        return;
    const QHostAddress broadcast(ZelkFileTransConstants::lanBroadcastAddress());
    // A return of -1 and a short write both differ from the frame length and count as not sent.
    if (m_socket->writeDatagram(frame->data(), frame->length(), broadcast, m_port) != frame->length())
        qWarning() << "UDP announcement not sent:" << m_socket->errorString();
}

void UDPConnection::processPendingDatagrams()
{
    // All waiting datagrams are read in one go, since readyRead is not repeated while an earlier
    // datagram is still pending.
    while (m_socket->hasPendingDatagrams()) {
        const qint64 size = m_socket->pendingDatagramSize();
        if (size < 0 || size > MaxDatagram) {
            // Reading with a limit of 0 takes the datagram off the queue and discards its content.
            // Skipping it unread would meet the same datagram on the next pass, endlessly.
            m_socket->receiveDatagram(0);
            continue;
        }
        const QNetworkDatagram datagram = m_socket->receiveDatagram(size);
        const QByteArray bytes = datagram.data();
        // Drops a datagram whose L or H reaches past it; an unknown or
        // absent message type is dropped by the codec.
        ZelkFrame::decode(m_events, IZelkEvents::contextOf(this), bytes.constData(), bytes.size());
    }
}

// Every colleague is first reset to status 1 without addresses; those whose id is in the table
// then get status 0 and their preferred addresses. Null entries are skipped, and a colleague
// listed twice is filled in twice. The signal is emitted only if the table has entries, while the
// result is true either way.
bool UDPConnection::GetEmployeeStatusAndIP(QList<ST_EmployeeInfo *> &colleagues)
{
    m_lastList = colleagues;
    const ZelkFileTransferOptionIntf *record = ZelkFileTransferOptionIntf::instance();
    const QMap<QString, ST_EmployeeInfoTansfer> table = record->employees();
    for (ST_EmployeeInfo *colleague : colleagues) {
        if (!colleague)
            continue;
        colleague->status = 1;
        colleague->ipv4List.clear();
    }
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        for (ST_EmployeeInfo *colleague : colleagues) {
            if (colleague && colleague->employeeId == it.value().employeeId) {
                // What the server last said of him wins over an announcement.
                colleague->ipv4List = record->preferredAddresses(it.value().employeeId);
                colleague->status = 0;
            }
        }
    }
    qDebug() << "UDP get status and IP client";
    if (!table.isEmpty())
        emit sigEmployeeStatusGet();
    return true;
}

void UDPConnection::slotUserEnter()
{
    // A burst of newcomers earns one answer per gap; every one of them
    // hears it.
    if (m_lastReply.isValid() && m_lastReply.elapsed() < ReplyGapMs) {
        if (!m_replyTimer->isActive())
            m_replyTimer->start(int(ReplyGapMs - m_lastReply.elapsed()));
        return;
    }
    m_lastReply.start();
    sndMsg(LoginTransferSignIn);
}

void UDPConnection::slotUserLeft()
{
    sndMsg(LoginTransferSignOut);
}

void UDPConnection::slotUserNew(ST_EmployeeInfoTansfer &)
{
    emit sigUserUpdate(0);
}
