/*
 * Takes in file transfers from two sources and gives each a ZelkTranserferListenManager, whose job
 * and offer signals are passed on. A socket accepted by m_server gets a connection object too, and
 * m_directManagers pairs the two; an offer over the relay has just a manager, kept in
 * m_relayManagers. Both kinds end in the slotRemove methods, which first take the entries out of
 * the lists and then delete the objects later. The instance pointer and the listening port are
 * shared at file scope.
 */
#include "FileTrans/Engine/TCPServiceServerListen.h"

#include "FileTrans/Connection/ZelkRelayConnection.h"
#include "FileTrans/Connection/TCPServiceServerConnection.h"
#include "FileTrans/Records/ZelkFileTransConstants.h"
#include "FileTrans/Engine/ZelkReceiveJob.h"
#include "FileTrans/Engine/ZelkTranserferListenManager.h"

#include <QDebug>

#include <atomic>

namespace {
TCPServiceServerListen *s_instance = nullptr;
// 0 while no port is published. Atomic, so other threads can read it through listeningPort().
std::atomic<quint16> s_listeningPort{0};
}

quint16 TCPServiceServerListen::listeningPort()
{
    return s_listeningPort.load();
}

// The relay counts only in the call that creates the instance; later calls return the existing one
// and ignore their argument.
TCPServiceServerListen *TCPServiceServerListen::createInstance(ZelkRelayConnection *relay)
{
    if (!s_instance)
        s_instance = new TCPServiceServerListen(relay);
    return s_instance;
}

TCPServiceServerListen *TCPServiceServerListen::getInstance()
{
    return s_instance;
}

void TCPServiceServerListen::releaseInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

TCPServiceServerListen::TCPServiceServerListen(ZelkRelayConnection *relay, QObject *parent)
    : QObject(parent)
    // "0" asks the system for a free port (tests, several clients on one host).
    , m_port(qEnvironmentVariable("ZELK_PEER_PORT").trimmed() == QLatin1String("0")
                 ? quint16(0)
                 : ZelkFileTransConstants::peerPort())
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &TCPServiceServerListen::onNewConnection);
    // Without a relay only direct links are served.
    if (relay)
        connect(relay, &ZelkRelayConnection::signewConnection, this, &TCPServiceServerListen::onTCPNewConnection);
    // The result is not checked: after a failed listen the object still takes relayed offers, and
    // StartListen() can be called again.
    StartListen();
}

TCPServiceServerListen::~TCPServiceServerListen()
{
    // The members are emptied before anything is deleted, so a removal signal raised during the
    // deletions finds no entry and cannot delete an object a second time.
    const QList<TCPServiceClientBasic *> connections = m_connections;
    m_connections.clear();
    // Each reception before its link: the job answers through the link.
    for (TCPServiceClientBasic *connection : connections) {
        delete m_directManagers.take(connection);
        delete connection;
    }
    const QList<ZelkTranserferListenManager *> managers = m_relayManagers;
    m_relayManagers.clear();
    qDeleteAll(managers);
    // Withdraws the port only if it is the one this server published.
    if (m_server->isListening() && s_listeningPort.load() == m_server->serverPort())
        s_listeningPort.store(0);
    // Covers a deletion that did not go through releaseInstance(), which would otherwise leave a
    // dangling pointer.
    if (s_instance == this)
        s_instance = nullptr;
}

bool TCPServiceServerListen::StartListen()
{
    if (m_server->isListening())
        return true;
    QHostAddress address = ZelkFileTransConstants::peerAddress();
    if (address.isNull())
        address = QHostAddress::Any;
    if (m_server->listen(address, m_port)) {
        // Publishes the port actually bound, not m_port: with m_port 0 the system has chosen
        // another number.
        s_listeningPort.store(m_server->serverPort());
        qDebug() << "Listen ok" << address.toString() << m_server->serverPort();
        return true;
    }
    qCritical() << "Listen failed" << address.toString() << m_port << m_server->errorString();
    return false;
}

void TCPServiceServerListen::onNewConnection()
{
    // One newConnection signal may stand for several waiting sockets, so the queue is drained.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        const QHostAddress from = socket->peerAddress();
        int held = 0;
        for (TCPServiceClientBasic *c : qAsConst(m_connections)) {
            auto *direct = qobject_cast<TCPServiceServerConnection *>(c);
            // isEqual() by default treats an IPv4 address and its IPv6-mapped form as the same, so
            // a host counts once whichever way it connects.
            if (direct && direct->peerAddress().isEqual(from))
                ++held;
        }
        // held excludes the new socket. With a limit of 4, the fourth link sees held = 3 and is
        // accepted, the fifth sees 4 and is refused. Removed links leave m_connections at once, so
        // they stop counting before they are deleted.
        if (held >= ZelkFileTransConstants::MaxPeerLinksPerAddress) {
            qWarning() << "peer link refused:" << from.toString() << "holds" << held << "links already";
            socket->abort();
            // The socket is a child of m_server and would otherwise stay until the server is
            // destroyed.
            socket->deleteLater();
            continue;
        }
        auto *connection = new TCPServiceServerConnection(socket);
        auto *manager = new ZelkTranserferListenManager(connection);
        connect(connection, &TCPServiceClientBasic::sigRemoveServerListen, this,
                &TCPServiceServerListen::slotRemoveServerListen);
        connect(manager, &ZelkTranserferListenManager::sigRemoveServerListen, this,
                &TCPServiceServerListen::slotRemoveServerListenConst);
        connect(manager, &ZelkTranserferListenManager::sigReceiveJob, this, &TCPServiceServerListen::sigReceiveJob);
        connect(manager, &ZelkTranserferListenManager::sigOfferNotTaken, this,
                &TCPServiceServerListen::sigOfferNotTaken);
        m_connections.append(connection);
        m_directManagers.insert(connection, manager);
    }
}

void TCPServiceServerListen::onTCPNewConnection(ZelkRelayConnection *relay, const Zelk::p2p_SendFile_Request &offer,
                                                QString senderId)
{
    for (ZelkTranserferListenManager *manager : qAsConst(m_relayManagers)) {
        // A manager without a job, or with a finished one, does not block a new offer from the
        // same sender, even while it is still in the list.
        ZelkReceiveJob *job = manager->job();
        if (manager->senderId() == senderId && job && !job->isFinished()) {
            // One relayed reception per colleague: the relay tells transfers
            // apart by the sender alone.
            qWarning() << "relayed offer refused: a reception from" << senderId << "still runs";
            relay->SendFileRespose(true, senderId);
            // No manager takes this offer, so its one due release of the sender happens here,
            // after the refusal is sent.
            relay->forgetRelaySender(senderId);
            return;
        }
    }
    auto *manager = new ZelkTranserferListenManager(relay, senderId);
    connect(manager, &ZelkTranserferListenManager::sigRemoveServerListen, this,
            &TCPServiceServerListen::slotRemoveServerListenConst);
    connect(manager, &ZelkTranserferListenManager::sigReceiveJob, this, &TCPServiceServerListen::sigReceiveJob);
    connect(manager, &ZelkTranserferListenManager::sigOfferNotTaken, this, &TCPServiceServerListen::sigOfferNotTaken);
    m_relayManagers.append(manager);
    qDebug() << "new receive middle Request" << senderId;
    // Comes last because the manager may signal from within this call; by then it must be
    // connected and listed, or its removal would find nothing.
    manager->slotRecieveFile(offer);
}

void TCPServiceServerListen::slotRemoveServerListen(TCPServiceClientBasic *ItemDel)
{
    // A repeated removal signal stops here, so the objects are scheduled for deletion once.
    if (!m_connections.removeOne(ItemDel))
        return;
    // The connection is still emitting: it goes once that call has returned,
    // right after its reception.
    if (ZelkTranserferListenManager *manager = m_directManagers.take(ItemDel))
        manager->deleteLater();
    ItemDel->deleteLater();
}

void TCPServiceServerListen::slotRemoveServerListenConst(ZelkTranserferListenManager *manager)
{
    if (m_relayManagers.removeOne(manager)) {
        qDebug() << "Transfer recieve connection middle removed";
        manager->deleteLater();
        return;
    }
    // A direct reception goes with its link.
    if (TCPServiceClientBasic *connection = m_directManagers.key(manager)) {
        qDebug() << "Transfer recieve connection removed";
        slotRemoveServerListen(connection);
    }
}
