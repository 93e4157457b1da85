/*
 * Gives a bus listener its identity and its way of receiving. postMessage emits a signal whose
 * queued connection leads through slotHandleMessage to the subclass's handleMessage. Outside the
 * centre module, the listener also serves a pipe named after its id and reports later changes to
 * the centre as commands.
 */
#include "Common/bus/VekAbstractMessageListener.h"

#include "Common/bus/VekMessageCenter.h"
#include "Common/bus/VekMessagePipeListener.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

VekAbstractMessageListener::VekAbstractMessageListener(QObject *parent)
    : QObject(parent)
    , m_guid(QUuid::createUuid().toString())
    , m_inCentreModule(isInMessageCenterProcess())
{
    VekMessageCenter::registerMetaTypes();
    // Queued, so the poster returns at once and handleMessage runs in this object's thread. Such a
    // connection needs the argument types registered, hence the call before it.
    connect(this, &VekAbstractMessageListener::sigHandleMessage, this,
            &VekAbstractMessageListener::slotHandleMessage, Qt::QueuedConnection);
    if (!m_inCentreModule)
        listenOnPipe();
}

VekAbstractMessageListener::~VekAbstractMessageListener()
{
    // The centre clears this flag on its agents, whose table entries it removes itself.
    if (m_unregisterOnDestroy)
        VekMessageCenter::unregisterListener(this);
    delete m_pipeListener;
}

void VekAbstractMessageListener::listenOnPipe()
{
    // The pipe name contains the id, so a new id needs a new pipe listener.
    delete m_pipeListener;
    m_pipeListener = new VekMessagePipeListener;
    m_pipeListener->setListener(this);
    if (!m_pipeListener->startListen(VekMessageCenter::ListenerPipePrefix + m_guid))
        qWarning("VekAbstractMessageListener: no pipe for %s", qPrintable(m_guid));
}

void VekAbstractMessageListener::appendMessageID(VekMessageID id)
{
    if (!m_messageIDs.contains(id))
        m_messageIDs.append(id);
}

void VekAbstractMessageListener::addMessageIDs(const QList<VekMessageID> &ids)
{
    for (VekMessageID id : ids) {
        if (m_messageIDs.contains(id))
            continue;
        QJsonObject obj;
        obj.insert(QStringLiteral("VekListenerGuid"), m_guid);
        obj.insert(QStringLiteral("VekMessageID"), QString::number(id));
        VekMessageCenter::sendCopyData(VekMessageCenter::CmdAddMessageId,
                                       QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Indented)),
                                       VekMessageCenter::SendTimeoutMs);
        // Kept whatever the centre answered, so a later registerListener still passes the number
        // on.
        m_messageIDs.append(id);
    }
}

void VekAbstractMessageListener::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    // Inside the centre module no command is needed, because deliver() asks isEnabled() directly.
    if (!m_inCentreModule)
        VekMessageCenter::sendCopyData(enabled ? VekMessageCenter::CmdEnable : VekMessageCenter::CmdDisable, m_guid,
                                       VekMessageCenter::SendTimeoutMs);
    m_enabled = enabled;
}

void VekAbstractMessageListener::setListenerGuid(const QString &guid)
{
    if (guid == m_guid)
        return;
    m_guid = guid;
    if (!m_inCentreModule)
        listenOnPipe();
}

void VekAbstractMessageListener::postMessage(VekMessageID id, const QString &message)
{
    emit sigHandleMessage(id, message);
}

void VekAbstractMessageListener::slotHandleMessage(VekMessageID id, QString message)
{
    handleMessage(id, message);
}
