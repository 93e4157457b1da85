#include "FileTrans/Engine/ZelkTranserferListenManager.h"

#include "FileTrans/Connection/TCPServiceClientBasic.h"
#include "FileTrans/Connection/TCPServiceServerConnection.h"
#include "FileTrans/Connection/ZelkRelayConnection.h"
#include "FileTrans/Engine/ZelkReceiveJob.h"

#include <QDebug>
#include <QTimer>

ZelkTranserferListenManager::ZelkTranserferListenManager(TCPServiceClientBasic *connection, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
{
    connect(m_connection, &TCPServiceClientBasic::sigRecieveFile, this,
            &ZelkTranserferListenManager::slotRecieveFile);
}

ZelkTranserferListenManager::ZelkTranserferListenManager(ZelkRelayConnection *relay, const QString &senderId,
                                                         QObject *parent)
    : QObject(parent)
    , m_connection(relay)
    , m_relay(relay)
    , m_senderId(senderId)
    , m_direct(0)
{
}

ZelkTranserferListenManager::~ZelkTranserferListenManager()
{
    delete m_job;
    m_job = nullptr;
    if (m_direct == 0 && m_relay)
        m_relay->forgetRelaySender(m_senderId);
}

ST_EmployeeInfo ZelkTranserferListenManager::senderInfo() const
{
    return m_job ? m_job->sender() : ST_EmployeeInfo();
}

void ZelkTranserferListenManager::retire()
{
    if (m_retired)
        return;
    m_retired = true;
    QTimer::singleShot(0, this, [this] { emit sigRemoveServerListen(this); });
}

void ZelkTranserferListenManager::slotRecieveFile(const Zelk::p2p_SendFile_Request &offer)
{
    if (m_job) {
        // One offer per link; the receiving connection refuses a second one.
        return;
    }
    QHostAddress from;
    if (auto *direct = qobject_cast<TCPServiceServerConnection *>(m_connection))
        from = direct->peerAddress();
    m_job = new ZelkReceiveJob(m_connection, from, m_direct == 1);
    if (m_direct == 0)
        m_job->setRelaySender(m_senderId);
    connect(m_job, &ZelkReceiveJob::sigClosed, this, &ZelkTranserferListenManager::retire);
    if (!m_job->setOffer(offer)) {
        // Refused on its face; the job has answered, and no window will
        // ever close it: the manager (and a direct link with it) goes. The
        // user learns what was not taken and why.
        emit sigOfferNotTaken(m_job->refusal().receiverText(m_job->senderName()));
        retire();
        return;
    }
    emit sigReceiveJob(m_job);
    m_job->startAutoAccept();
}
