#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include "FileP2P.pb.h"

class TCPServiceClientBasic;
class ZelkReceiveJob;
class ZelkRelayConnection;
class ZelkTranserferListenManager;

// The one listen service of the process: accepts direct peer links on
// ZELK_PEER_ADDRESS:ZELK_PEER_PORT (default any address, 23455), and makes
// the reception of each: one receiving connection per link with its listen
// manager, and a listen manager per offer relayed through the server. Owns
// them all. Lives on the GUI thread.
class TCPServiceServerListen : public QObject
{
    Q_OBJECT

public:
    static TCPServiceServerListen *createInstance(ZelkRelayConnection *relay);
    static TCPServiceServerListen *getInstance();
    static void releaseInstance();
    // The port this process listens on for peers, 0 when it does not; safe
    // from any thread.
    static quint16 listeningPort();

    explicit TCPServiceServerListen(ZelkRelayConnection *relay, QObject *parent = nullptr);
    ~TCPServiceServerListen() override;

    bool StartListen();
    bool isListening() const { return m_server->isListening(); }
    quint16 serverPort() const { return m_server->serverPort(); }

    QList<TCPServiceClientBasic *> directConnections() const { return m_connections; }
    // The listen manager of a direct connection; null for any other.
    ZelkTranserferListenManager *listenManager(TCPServiceClientBasic *connection) const
    {
        return m_directManagers.value(connection);
    }
    QList<ZelkTranserferListenManager *> relayManagers() const { return m_relayManagers; }

public slots:
    void onTCPNewConnection(ZelkRelayConnection *relay, const Zelk::p2p_SendFile_Request &offer, QString senderId);
    void onNewConnection();
    void slotRemoveServerListen(TCPServiceClientBasic *ItemDel);
    void slotRemoveServerListenConst(ZelkTranserferListenManager *manager);

signals:
    // An offer reached a listen manager; whoever shows it (the receive
    // window, a test agent) takes the job from here.
    void sigReceiveJob(ZelkReceiveJob *job);
    // An offer was refused before anyone saw it, for the reason text tells
    // the receiving user (ZelkOfferRefusal::receiverText).
    void sigOfferNotTaken(const QString &text);

private:
    Q_DISABLE_COPY(TCPServiceServerListen)

    quint16 m_port = 23455;
    QTcpServer *m_server = nullptr;
    QList<TCPServiceClientBasic *> m_connections;
    QHash<TCPServiceClientBasic *, ZelkTranserferListenManager *> m_directManagers;
    QList<ZelkTranserferListenManager *> m_relayManagers;
};
