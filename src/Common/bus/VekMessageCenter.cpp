#include "Common/bus/VekMessageCenter.h"

#include "Platform/core/PlatformExecutablePath.h"
#include "Platform/windowmessage/PlatformMessageSender.h"
#include "Common/bus/VekAbstractMessageListener.h"
#include "Common/log/VekDebugUtils.h"
#include "Common/bus/VekMessageControlListener.h"
#include "Common/system/VekMutexUtils.h"
#include "Common/bus/VekOutProcessListenerAgent.h"
#include "Common/bus/VekWindowMessaging.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QUuid>

#include <dlfcn.h>

const QString VekMessageCenter::CenterWindowProp = QStringLiteral("VekMessage_Center_Prop");
const QString VekMessageCenter::MutexName = QStringLiteral("VekMessageCenter-{25AC76F0-A9F8-40FC-B2D1-0BEEF6070C38}");
const QString VekMessageCenter::ListenerPipePrefix = QStringLiteral("//./Pipe/VekListener/");

namespace {

// Stays null outside the centre module, where createInstance() refuses to make one.
VekMessageCenter *g_centre = nullptr;

// In-module listeners by address, filled by registerListener.
QMutex &inModuleLock()
{
    static QMutex lock;
    return lock;
}

QHash<quintptr, QPointer<VekAbstractMessageListener>> &inModuleListeners()
{
    // A QPointer becomes null when its listener is destroyed, so a command that names an old
    // address finds null and not a dangling pointer.
    static QHash<quintptr, QPointer<VekAbstractMessageListener>> table;
    return table;
}

QString addressText(const VekAbstractMessageListener *listener)
{
    // The receiver uses this number only as a key or for comparison and does not turn it back into
    // a pointer.
    return QString::number(quintptr(listener));
}

QString jsonText(const QJsonObject &obj)
{
    return QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Indented));
}

bool parseObject(const QString &text, QJsonObject *obj)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // On failure *obj stays as it was.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    *obj = doc.object();
    return true;
}

// A number given as a JSON number or as decimal text.
int jsonInt(const QJsonValue &v)
{
    // addMessageIDs sends the number as text, so "42" and 42 must both give 42; text that is no
    // number gives 0.
    if (v.isString())
        return v.toString().trimmed().toInt();
    return v.toInt();
}

bool isBracedUuid(const QString &id)
{
    // fromString takes more than one spelling, but toString gives only the braced, hyphenated one.
    // The comparison therefore leaves no room for a slash or other extra text in the id.
    const QUuid uuid = QUuid::fromString(id);
    return !uuid.isNull() && id.compare(uuid.toString(), Qt::CaseInsensitive) == 0;
}

bool centreMutexExists()
{
    return VekMutexUtils::isMutexExist(VekMessageCenter::MutexName);
}

} // namespace

bool isMessageCenterModule(const QString &moduleFile)
{
    // The name is cut at its last dot, so "Zelk" and "Zelk.exe" match while "libZelk.so" does not.
    return QFileInfo(moduleFile).completeBaseName() == QLatin1String("Zelk");
}

bool isInMessageCenterProcess()
{
    // Worked out once, on first use. dladdr names the file that contains this very function, so a
    // copy of this code inside a library is judged by the library's name and not by the program's.
    static const bool inCentre = [] {
        Dl_info info = {};
        QString module;
        if (dladdr(reinterpret_cast<void *>(&isMessageCenterModule), &info) && info.dli_fname && *info.dli_fname)
            module = QFile::decodeName(info.dli_fname);
        // The main program itself may be named by how it was started.
        const QString exe = QFile::decodeName(PlatformExecutablePath::executablePath().c_str());
        if (module.isEmpty() || QFileInfo(module).canonicalFilePath() == QFileInfo(exe).canonicalFilePath())
            module = exe;
        return isMessageCenterModule(module);
    }();
    return inCentre;
}

void VekMessageCenter::registerMetaTypes()
{
    // Queued connections look argument types up by the name written in the signal, so the alias
    // needs registering under its own name.
    static const int id = qRegisterMetaType<VekMessageID>("VekMessageID");
    Q_UNUSED(id);
}

VekMessageCenter::VekMessageCenter()
{
    registerMetaTypes();
    // The mutex announces a running centre: registerListener, unregisterListener and sendMessage
    // in other modules test for it before they send.
    m_mutex = new VekMutexUtils(this);
    if (centreMutexExists())
        VekDebugUtils::traceLog(QStringLiteral("VekMessageCenter is already running"));
    else
        m_mutex->createMutex(MutexName);
    m_window = new VekMessageControlListener;
    // Direct, because the slot writes its answer through a reference that the window reads as soon
    // as the emit returns.
    connect(m_window, &VekMessageControlListener::signalRecieveMsg, this, &VekMessageCenter::slotRecieveMsg,
            Qt::DirectConnection);
}

VekMessageCenter::~VekMessageCenter()
{
    // The window goes first, so that no command arrives while the tables are taken down. m_table
    // is cleared before the agents are deleted because its entries point to them.
    m_window->close();
    delete m_window;
    m_table.clear();
    qDeleteAll(m_agents);
    m_agents.clear();
}

bool VekMessageCenter::createInstance()
{
    if (!isInMessageCenterProcess())
        return false;
    // A repeated call keeps the existing centre and still returns true.
    if (!g_centre)
        g_centre = new VekMessageCenter;
    return true;
}

void VekMessageCenter::destroyInstance()
{
    delete g_centre;
    g_centre = nullptr;
}

VekMessageCenter *VekMessageCenter::instance()
{
    return g_centre;
}

quint64 VekMessageCenter::controlWindowHandle() const
{
    return m_window->messageWindowHandle();
}

bool VekMessageCenter::sendCopyData(int code, const QString &text, int timeoutMs)
{
    const PlatformWindowHandle window = findWindowByProp(CenterWindowProp);
    if (!window)
        return false;
    // The text travels as UTF-8 with a closing zero byte. The result is true only when the message
    // got through within the time limit and the centre answered with something other than 0.
    QByteArray bytes = text.toUtf8();
    bytes.append('\0');
    qint64 answer = 0;
    return PlatformMessageSender::sendCopyData(window, quint64(quint32(code)), bytes, timeoutMs, &answer)
           && answer != 0;
}

bool VekMessageCenter::registerListener(VekAbstractMessageListener *listener)
{
    if (!listener)
        return false;
    if (isInMessageCenterProcess()) {
        {
            // The entry must exist before the command goes out, as the centre looks the address up
            // here. The lock is released before sending: the handler takes the same lock, and
            // would wait for ever if it ran in this thread.
            QMutexLocker locker(&inModuleLock());
            inModuleListeners().insert(quintptr(listener), listener);
        }
        return sendCopyData(CmdRegisterInModule, addressText(listener), SendTimeoutMs);
    }
    if (!centreMutexExists())
        return false;
    // Numbers 5 and 7 become "5;7;"; registerAgent skips the empty part after the last semicolon.
    QString ids;
    for (VekMessageID id : listener->messageIDList())
        ids += QString::number(id) + QLatin1Char(';');
    QJsonObject obj;
    obj.insert(QStringLiteral("VekListenerGuid"), listener->listenerGuid());
    obj.insert(QStringLiteral("VekMessageIDList"), ids);
    return sendCopyData(CmdRegister, jsonText(obj), SendTimeoutMs);
}

bool VekMessageCenter::unregisterListener(VekAbstractMessageListener *listener)
{
    if (!listener)
        return false;
    if (isInMessageCenterProcess()) {
        {
            QMutexLocker locker(&inModuleLock());
            // Once the address is gone from here, a late registration command for it finds
            // nothing.
            inModuleListeners().remove(quintptr(listener));
        }
        return sendCopyData(CmdUnregisterInModule, addressText(listener), SendTimeoutMs);
    }
    if (!centreMutexExists())
        return false;
    return sendCopyData(CmdUnregister, listener->listenerGuid(), SendTimeoutMs);
}

bool VekMessageCenter::sendMessage(VekMessageID id, const QString &body)
{
    if (!isInMessageCenterProcess() && !centreMutexExists())
        return false;
    QJsonObject obj;
    obj.insert(QStringLiteral("VekMessageID"), id);
    obj.insert(QStringLiteral("VekMessageBody"), body);
    obj.insert(QStringLiteral("VekMessageSendType"), 2);
    return sendCopyData(CmdSendMessage, jsonText(obj), SendTimeoutMs);
}

bool VekMessageCenter::hasEntry(VekMessageID id, const VekAbstractMessageListener *listener) const
{
    // Entries with equal keys lie next to each other, so the walk ends at the first different key.
    for (auto it = m_table.constFind(id); it != m_table.cend() && it.key() == id; ++it) {
        if (it.value().listener == listener)
            return true;
    }
    return false;
}

void VekMessageCenter::addEntries(VekAbstractMessageListener *listener)
{
    for (VekMessageID id : listener->messageIDList()) {
        // Keeps one entry for each pair of number and listener; a second one would post the same
        // message twice.
        if (!hasEntry(id, listener))
            m_table.insert(id, Entry{listener, listener});
    }
}

void VekMessageCenter::removeEntries(const VekAbstractMessageListener *listener)
{
    removeEntriesByAddress(quintptr(listener));
}

void VekMessageCenter::removeEntriesByAddress(quintptr address)
{
    // Only addresses are compared, so this also works for a listener that no longer exists.
    for (auto it = m_table.begin(); it != m_table.end();) {
        if (quintptr(it.value().listener) == address)
            it = m_table.erase(it);
        else
            ++it;
    }
}

VekAbstractMessageListener *VekMessageCenter::findListener(const QString &guid) const
{
    if (VekOutProcessListenerAgent *agent = m_agents.value(guid))
        return agent;
    for (const Entry &entry : m_table) {
        // alive is tested first, because listener may point to an object that has been destroyed.
        if (entry.alive && entry.listener->listenerGuid() == guid)
            return entry.listener;
    }
    return nullptr;
}

bool VekMessageCenter::registerAgent(const QString &json)
{
    QJsonObject obj;
    if (!parseObject(json, &obj))
        return false;
    const QString guid = obj.value(QLatin1String("VekListenerGuid")).toString();
    QList<VekMessageID> ids;
    const QStringList parts =
        obj.value(QLatin1String("VekMessageIDList")).toString().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        ids.append(part.trimmed().toInt());
    if (guid.isEmpty())
        return true;
    // The id becomes a pipe name: only the form listeners produce is taken.
    if (!isBracedUuid(guid))
        return false;
    // take() frees the old place, so registering again is not refused when MaxAgents is reached.
    // The entries go before the agent they point to is deleted.
    if (VekOutProcessListenerAgent *old = m_agents.take(guid)) {
        // Registering again replaces the agent, so messages go once.
        removeEntries(old);
        delete old;
    } else if (m_agents.size() >= MaxAgents) {
        qWarning("VekMessageCenter: %d listeners of other modules; %s refused", MaxAgents, qPrintable(guid));
        return false;
    }
    auto *agent = new VekOutProcessListenerAgent(this);
    // The centre removes an agent's entries itself. Otherwise the agent's destructor would send an
    // unregister command back to the centre.
    agent->setUnregisterOnDestroy(false);
    for (VekMessageID id : qAsConst(ids))
        agent->appendMessageID(id);
    agent->connectPipe(ListenerPipePrefix + guid);
    // Inside the centre module this stores the id and opens no pipe; the listener itself serves
    // the pipe of that name.
    agent->setListenerGuid(guid);
    m_agents.insert(guid, agent);
    // Comes after the numbers were appended, since it makes entries from the agent's own list.
    addEntries(agent);
    return true;
}

void VekMessageCenter::deliver(const QString &json, bool &result)
{
    QJsonObject obj;
    if (!parseObject(json, &obj))
        return;
    // The answer means that the message was understood, not that a listener took it.
    result = true;
    const VekMessageID id = obj.value(QLatin1String("VekMessageID")).toInt();
    const QString body = obj.value(QLatin1String("VekMessageBody")).toString();
    // values() lists the most recently inserted first.
    const QList<Entry> entries = m_table.values(id);
    // Runs over a copy of the matching entries, so changes to m_table do not disturb the loop.
    for (const Entry &entry : entries) {
        if (entry.alive && entry.listener->isEnabled())
            entry.listener->postMessage(id, body);
    }
}

void VekMessageCenter::addMessageId(const QString &json)
{
    QJsonObject obj;
    if (!parseObject(json, &obj))
        return;
    const VekMessageID id = jsonInt(obj.value(QLatin1String("VekMessageID")));
    const QString guid = obj.value(QLatin1String("VekListenerGuid")).toString();
    if (guid.isEmpty())
        return;
    // An id that is not registered yet is passed over; the listener keeps the number in its own
    // list and sends it when it registers.
    VekAbstractMessageListener *listener = findListener(guid);
    if (!listener)
        return;
    listener->appendMessageID(id);
    if (!hasEntry(id, listener))
        m_table.insert(id, Entry{listener, listener});
}

void VekMessageCenter::slotRecieveMsg(int nMsg, QString strMsgData, bool &result)
{
    // CmdRegister answers with the outcome of registerAgent, and CmdSendMessage leaves result
    // untouched when its text is not a JSON object. The other commands answer true even when
    // nothing matched.
    switch (nMsg) {
    case CmdRegister:
        result = registerAgent(strMsgData);
        break;
    case CmdUnregister:
        // The centre owns its agents and deletes them here; a listener inside the module belongs
        // to other code, so it loses only its entries.
        if (VekOutProcessListenerAgent *agent = m_agents.take(strMsgData)) {
            removeEntries(agent);
            delete agent;
        } else if (VekAbstractMessageListener *listener = findListener(strMsgData)) {
            removeEntries(listener);
        }
        result = true;
        break;
    case CmdEnable:
    case CmdDisable:
        if (VekAbstractMessageListener *listener = findListener(strMsgData))
            listener->setEnabled(nMsg == CmdEnable);
        result = true;
        break;
    case CmdSendMessage:
        deliver(strMsgData, result);
        break;
    case CmdAddMessageId:
        addMessageId(strMsgData);
        result = true;
        break;
    case CmdRegisterInModule: {
        bool ok = false;
        const quintptr address = strMsgData.trimmed().toULongLong(&ok);
        QPointer<VekAbstractMessageListener> listener;
        if (ok) {
            // The pointer is copied under the lock and used after its release, so the lock is not
            // held while the listener's methods run.
            QMutexLocker locker(&inModuleLock());
            listener = inModuleListeners().value(address);
        }
        // Null when the address is unknown or its listener has been destroyed; nothing is added
        // then.
        if (listener)
            addEntries(listener);
        result = true;
        break;
    }
    case CmdUnregisterInModule: {
        bool ok = false;
        const quintptr address = strMsgData.trimmed().toULongLong(&ok);
        if (ok)
            removeEntriesByAddress(address);
        result = true;
        break;
    }
    default:
        result = true;
        break;
    }
}
