/*
 * Drives one Send as a set of managers in a map keyed by the recipient pointer's value. start()
 * stores its arguments and queues slotStartManagers(), which makes the managers once control is
 * back in the event loop. A manager leaves the map when slotThreadFinished() takes its result
 * code, or when slotTransferConnctZhongzhuan() replaces it with a relay manager under the same
 * key. The map running empty is what ends the Send: the digests are let go and sigIdle goes out
 * before any summary.
 */
#include "FileTrans/Engine/ZelkSendJob.h"

#include "FileTrans/Connection/TCPConnection.h"
#include "FileTrans/Connection/TCPServiceClientBasic.h"
#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Records/ST_EmployeeInfoTansfer.h"
#include "FileTrans/Records/ZelkLocalIdentity.h"
#include "FileTrans/Engine/ZelkSendDigests.h"
#include "FileTrans/Engine/ZelkSendFileManager.h"

#include <QDebug>
#include <QTimer>

ZelkSendJob::ZelkSendJob(TCPConnection *server, QObject *parent)
    : QObject(parent)
    , m_server(server)
    , m_reaper(new QTimer(this))
{
    // Only the interval is set here; the timer first runs when slotStartManagers() starts it.
    m_reaper->setInterval(ReapIntervalMs);
    connect(m_reaper, &QTimer::timeout, this, &ZelkSendJob::slotCheckTreadFinshed);
}

ZelkSendJob::~ZelkSendJob()
{
    m_cancelled = true;
    // Managers still running hold the digests; they stop hashing now.
    if (m_digests)
        m_digests->cancel();
    // The joined list is a copy of both maps' pointers, so parked managers are ended just like
    // current ones.
    const auto running = m_managers.values() + m_parked.values();
    for (ZelkSendFileManager *manager : running) {
        // Cut before the cancel below, so that no answer to it can call into a job that is being
        // destroyed.
        manager->disconnect(this);
        if (!manager->isRunning()) {
            delete manager;
            continue;
        }
        // All are told at once; none is waited for here. A direct one ends
        // once the peer was told (bounded by the connection's write wait).
        connect(manager, &QThread::finished, manager, &QObject::deleteLater);
        emit manager->sigCancelTrans();
    }
}

bool ZelkSendJob::isRunning() const
{
    // m_starting covers the gap between start() returning and slotStartManagers() running, when
    // the map is still empty. Parked managers do not count, so a new Send may start while one is
    // still winding down.
    return m_starting || !m_managers.isEmpty();
}

bool ZelkSendJob::start(const QList<ST_EmployeeInfo *> &recipients, const QMap<QString, ZelkTransFileInfo> &files,
                        const QString &description)
{
    if (isRunning())
        return false;
    m_recipients = recipients;
    // Reasons kept from an earlier Send must not show up in this one's summary.
    m_notTaken.clear();
    m_description = description;
    m_cancelled = false;
    m_starting = true;
    // Kept for the whole Send, because a relay manager may need the files long after start() has
    // returned.
    m_files = files;
    // Hashing starts now and runs ahead of the transfers; the managers
    // start from the event loop, after the caller has connected.
    m_digests = std::make_shared<ZelkSendDigests>(m_files);
    QMetaObject::invokeMethod(this, &ZelkSendJob::slotStartManagers, Qt::QueuedConnection);
    return true;
}

void ZelkSendJob::slotStartManagers()
{
    if (!m_starting)
        return;
    m_starting = false;
    // cancelAll() came in before this queued call: no manager is made and sigIdle alone reports
    // the end.
    if (m_cancelled) {
        m_digests.reset();
        emit sigIdle();
        return;
    }
    QStringList offline;
    for (ST_EmployeeInfo *recipient : qAsConst(m_recipients)) {
        if (recipient->status == 2) {
            offline << recipient->realName;
            continue;
        }
        startManager(new ZelkSendFileManager(recipient, m_files));
    }
    // Once started, the timer is left running, since a parked manager can outlast its Send.
    if (!m_reaper->isActive())
        m_reaper->start();
    if (!offline.isEmpty())
        emit sigOffline(offlineText(offline));
    // With no manager there will be no slotThreadFinished() to end the Send, so it is ended here.
    if (m_managers.isEmpty()) {
        m_digests.reset();
        emit sigIdle();
    }
}

void ZelkSendJob::startManager(ZelkSendFileManager *manager)
{
    ST_EmployeeInfo *recipient = manager->recipient();
    // -1 matches no case in summaryText(), so a recipient without a result yet adds nothing to the
    // text.
    recipient->sendResult = -1;
    // In the map before sigManagerStarted goes out, so that hasManager() and cancel() already work
    // for whoever receives the signal.
    m_managers.insert(manager->key(), manager);
    emit sigManagerStarted(recipient);
    manager->setDescription(m_description);
    manager->setDigests(m_digests);
    connect(manager, &ZelkSendFileManager::sigUpdateTransStatusInfo, this, &ZelkSendJob::sigUpdateTransStatusInfo);
    connect(manager, &ZelkSendFileManager::sigThreadFinished, this, &ZelkSendJob::slotThreadFinished);
    // A relay manager is not connected, so a recipient is handed over at most once in a Send.
    if (manager->isDirect())
        connect(manager, &ZelkSendFileManager::sigTransferConnctZongzhuan, this,
                &ZelkSendJob::slotTransferConnctZhongzhuan);
    manager->start(QThread::InheritPriority);
}

void ZelkSendJob::slotTransferConnctZhongzhuan(ST_EmployeeInfo *recipient)
{
    const quintptr key = quintptr(recipient);
    // Taken out first, which frees the key for the relay manager that startManager() inserts
    // below.
    ZelkSendFileManager *old = m_managers.take(key);
    if (!old)
        return;
    // From here the old manager's end no longer counts as the recipient's; only the relay
    // manager's result does.
    old->disconnect(this);
    if (old->isRunning()) {
        qDebug() << "tread not end" << old;
        // A QThread must not be destroyed while it runs, so the old manager waits here for
        // slotCheckTreadFinshed().
        m_parked.insert(key, old);
    } else {
        qDebug() << "tread end";
        old->deleteLater();
    }
    auto *relay = new ZelkSendFileManager(recipient, m_files, m_server ? m_server->relay() : nullptr);
    qDebug() << "zhongzhuan tread begin" << relay;
    startManager(relay);
}

bool ZelkSendJob::cancel(quintptr key)
{
    ZelkSendFileManager *manager = m_managers.value(key);
    if (!manager)
        return false;
    // This only asks. The manager stays in the map, and the Send counts as running, until its
    // result reaches slotThreadFinished().
    emit manager->sigCancelTrans();
    return true;
}

void ZelkSendJob::cancelAll()
{
    // Before the managers exist the loop below finds nothing to cancel, so the flag tells
    // slotStartManagers() to make none.
    if (m_starting)
        m_cancelled = true;
    for (ZelkSendFileManager *manager : qAsConst(m_managers))
        emit manager->sigCancelTrans();
}

void ZelkSendJob::slotThreadFinished(quintptr key, int code)
{
    ZelkSendFileManager *manager = m_managers.value(key);
    // The key alone is not enough, as a direct and a relay manager of one recipient share it; only
    // the manager now in the map may end the entry.
    if (!manager || manager != sender())
        return;
    m_managers.remove(key);
    // Written before sigManagerFinished, so that its receivers and the summary read the new
    // result.
    manager->recipient()->sendResult = code;
    if (code == ZelkSendFileManager::NotTaken)
        m_notTaken.insert(key, manager->notTakenText());
    // It is the sender; its thread has ended or is about to, and its
    // destructor waits for that.
    manager->disconnect(this);
    manager->deleteLater();
    emit sigManagerFinished(key, code);
    if (m_managers.isEmpty()) {
        // Every recipient has ended: no one waits for a digest any more.
        if (m_digests)
            m_digests->cancel();
        m_digests.reset();
        emit sigIdle();
    }
    if (code == 4 || !m_managers.isEmpty())
        return;
    bool failures = false;
    const QString text = summaryText(m_recipients, &failures, m_notTaken);
    emit sigSummary(text, failures);
}

void ZelkSendJob::slotCheckTreadFinshed()
{
    // erase() returns the next entry, so the iterator is advanced by hand only past a manager that
    // is kept.
    for (auto it = m_parked.begin(); it != m_parked.end();) {
        if (it.value()->isRunning()) {
            ++it;
            continue;
        }
        qCritical() << "tread end wait" << it.value();
        delete it.value();
        it = m_parked.erase(it);
    }
}

bool ZelkSendJob::offerFits(const QMap<QString, ZelkTransFileInfo> &files, const QString &description)
{
    ST_EmployeeInfoTansfer local;
    ZelkLocalIdentity::current(local);
    // The local identity travels in the offer and counts towards its size, and the description is
    // measured in the form offerDescription() gives it.
    return TCPServiceClientBasic::offerFits(local, files, ZelkSendFileManager::offerDescription(description));
}

QString ZelkSendJob::offerTooLargeText()
{
    return QStringLiteral("文件个数过多或文件说明过长，无法发送。请减少文件个数（可先将文件放入一个文件夹），或缩短文件说明。");
}

QString ZelkSendJob::offlineText(const QStringList &names)
{
    return QStringLiteral("%1已离线,无法发送文件。").arg(names.join(QLatin1Char(',')));
}

QString ZelkSendJob::summaryText(const QList<ST_EmployeeInfo *> &recipients, bool *failures,
                                 const QMap<quintptr, QString> &notTaken)
{
    QStringList succeeded;
    QString failed;
    for (const ST_EmployeeInfo *r : recipients) {
        QString reason;
        // Codes without a case, such as -1 and 4, leave reason empty, so the recipient appears
        // neither as a success nor as a failure.
        switch (r->sendResult) {
        case 0:
            succeeded << r->realName;
            break;
        case 1:
            reason = QStringLiteral("终止了接收您发送的文件；\r\n");
            break;
        case 2:
            reason = QStringLiteral("拒绝了接收您发送的文件；\r\n");
            break;
        case 3:
            reason = QStringLiteral("下线或者终止了接收您发送的文件；\r\n");
            break;
        case 5:
            reason = QStringLiteral("其它异常，无法接收您发送的文件；\r\n");
            break;
        case 7:
            reason = QStringLiteral("正在给您发送文件，请等待接收完毕再行发送；\r\n");
            break;
        case ZelkSendFileManager::OfferTooLarge:
            reason = QStringLiteral("文件个数过多或文件说明过长，无法发送；\r\n");
            break;
        case ZelkSendFileManager::NotTaken:
            // The receiver's reason comes without the closing "；\r\n", which the fixed texts above
            // already contain. A key missing from notTaken gets the general wording.
            reason = notTaken.value(quintptr(r), QStringLiteral("无法接收您发送的文件"))
                     + QStringLiteral("；\r\n");
            break;
        default:
            break;
        }
        if (!reason.isEmpty())
            failed += QStringLiteral("%1：%2").arg(r->realName, reason);
    }
    const QString success = succeeded.isEmpty()
                                 ? QString()
                                 : QStringLiteral("发送给[") + succeeded.join(QLatin1Char(','))
                                       + QStringLiteral("]的文件被成功接收！");
    if (failures)
        *failures = !failed.isEmpty();
    // With A at 0 and B at 2 the text is "发送给[A]的文件被成功接收！\r\nB：拒绝了接收您发送的文件；\r\n". With failures
    // alone it begins with the "\r\n".
    return failed.isEmpty() ? success : success + QStringLiteral("\r\n") + failed;
}
