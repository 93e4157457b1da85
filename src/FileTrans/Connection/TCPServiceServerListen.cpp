/*
 * Turns incoming file offers into receive jobs, whichever way they arrive, and reports them all
 * through sigReceiveJob. A socket accepted by the TCP server is wrapped in a connection that
 * brings its own listen manager, while an offer relayed by the server link gets a manager created
 * here that answers through the relay. Each entry stays in its list until it asks for removal or
 * the listener is destroyed. One instance is shared through createInstance and getInstance.
 */
#include "FileTrans/Connection/TCPServiceServerListen.h"

#include "FileTrans/Connection/TCPConnection.h"
#include "FileTrans/Connection/TCPServiceServerConnection.h"
#include "FileTrans/ZelkFileTransConstants.h"
#include "FileTrans/ZelkReceiveJob.h"
#include "FileTrans/ZelkTranserferListenManager.h"

#include <QDebug>

namespace {
TCPServiceServerListen *s_instance = nullptr;
}

// The relay counts only in the call that creates the instance; later calls ignore the argument and
// return the existing one.
TCPServiceServerListen *TCPServiceServerListen::createInstance(TCPConnection *relay)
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

// Without a relay only direct connections are served. A failed bind does not stop construction,
// and StartListen can be called again to retry.
TCPServiceServerListen::TCPServiceServerListen(TCPConnection *relay, QObject *parent)
    : QObject(parent)
    // "0" asks the system for a free port (tests, several clients on one host).
    , m_port(qEnvironmentVariable("ZELK_PEER_PORT").trimmed() == QLatin1String("0")
                 ? quint16(0)
                 : ZelkFileTransConstants::peerPort())
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &TCPServiceServerListen::onNewConnection);
    if (relay)
        connect(relay, &TCPConnection::signewConnection, this, &TCPServiceServerListen::onTCPNewConnection);
    StartListen();
}

TCPServiceServerListen::~TCPServiceServerListen()
{
    // Each list is emptied before its entries are deleted, so a removal signal raised by a dying
    // entry finds nothing to remove and cannot schedule a second deletion.
    const QList<TCPServiceClientBasic *> connections = m_connections;
    m_connections.clear();
    qDeleteAll(connections);
    const QList<ZelkTranserferListenManager *> managers = m_relayManagers;
    m_relayManagers.clear();
    qDeleteAll(managers);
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
        qDebug() << "Listen ok" << address.toString() << m_server->serverPort();
        return true;
    }
    qCritical() << "Listen failed" << address.toString() << m_port << m_server->errorString();
    return false;
}

void TCPServiceServerListen::onNewConnection()
{
    // One newConnection signal may stand for several waiting sockets, so the queue is drained
    // until it returns null.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto *connection = new TCPServiceServerConnection(socket);
        connect(connection, &TCPServiceClientBasic::sigRemoveServerListen, this,
                &TCPServiceServerListen::slotRemoveServerListen);
        connect(connection->listenManager(), &ZelkTranserferListenManager::sigReceiveJob, this,
                &TCPServiceServerListen::sigReceiveJob);
        m_connections.append(connection);
    }
}

void TCPServiceServerListen::onTCPNewConnection(TCPConnection *relay, const Zelk::p2p_SendFile_Request &offer,
                                                QString senderId)
{
    // Only an unfinished job of the same sender blocks the offer; receptions from other senders
    // run side by side.
    for (ZelkTranserferListenManager *manager : qAsConst(m_relayManagers)) {
        ZelkReceiveJob *job = manager->job();
        if (manager->senderId() == senderId && job && !job->isFinished()) {
            // One relayed reception per colleague: the relay tells transfers
            // apart by the sender alone.
            qWarning() << "relayed offer refused: a reception from" << senderId << "still runs";
            relay->SendFileRespose(true, senderId);
            relay->forgetRelaySender(senderId);
            return;
        }
    }
    auto *manager = new ZelkTranserferListenManager(relay, senderId);
    connect(manager, &ZelkTranserferListenManager::sigRemoveServerListen, this,
            &TCPServiceServerListen::slotRemoveServerListenConst);
    connect(manager, &ZelkTranserferListenManager::sigReceiveJob, this, &TCPServiceServerListen::sigReceiveJob);
    // The manager is connected and listed before it gets the offer, so a job or a removal it
    // reports during that call is already handled.
    m_relayManagers.append(manager);
    qDebug() << "new receive middle Request" << senderId;
    manager->slotRecieveFile(offer);
}

void TCPServiceServerListen::slotRemoveServerListen(TCPServiceClientBasic *ItemDel)
{
    // A second signal from the same connection finds it gone from the list and stops here, so
    // deletion is scheduled once.
    if (!m_connections.removeOne(ItemDel))
        return;
    // The connection is still emitting: it goes once that call has returned.
    ItemDel->deleteLater();
}

void TCPServiceServerListen::slotRemoveServerListenConst(ZelkTranserferListenManager *manager)
{
    qDebug() << "Transfer recieve connection middle removed";
    if (m_relayManagers.removeOne(manager))
        manager->deleteLater();
}
