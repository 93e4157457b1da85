#include "CommonFunc/ZelkUserdataUnitsThread.h"

#include "Common/http/ZelkHttpUtils.h"
#include "Common/log/ZelkUserExperience.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Base/ZelkConstants.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

ZelkUserdataUnitsThread::ZelkUserdataUnitsThread()
{
    qDebug("ZelkUserdataUnitsThread created");
}

ZelkUserdataUnitsThread::~ZelkUserdataUnitsThread()
{
    stopThread();
}

void ZelkUserdataUnitsThread::append(const ZelkUserDataLog &record)
{
    QMutexLocker locker(&m_mutex);
    m_queue.append(Entry{m_nextSeq++, record});
    while (m_queue.size() > ZelkUsageLogSettings::MaxQueued) {
        m_queue.removeFirst();
        ++m_dropped;
    }
}

int ZelkUserdataUnitsThread::queued() const
{
    QMutexLocker locker(&m_mutex);
    return m_queue.size();
}

bool ZelkUserdataUnitsThread::takeHead(Entry *out)
{
    QMutexLocker locker(&m_mutex);
    if (m_queue.isEmpty())
        return false;
    *out = m_queue.first();
    return true;
}

bool ZelkUserdataUnitsThread::requeueHead(quint64 seq)
{
    QMutexLocker locker(&m_mutex);
    if (m_queue.isEmpty() || m_queue.first().seq != seq)
        return false;
    m_queue.append(m_queue.takeFirst());
    return true;
}

void ZelkUserdataUnitsThread::removeEntry(quint64 seq)
{
    // The head may have been pushed out by newer records meanwhile.
    QMutexLocker locker(&m_mutex);
    if (!m_queue.isEmpty() && m_queue.first().seq == seq)
        m_queue.removeFirst();
}

void ZelkUserdataUnitsThread::reportDropped()
{
    int dropped = 0;
    {
        QMutexLocker locker(&m_mutex);
        dropped = m_dropped;
        m_dropped = 0;
    }
    if (dropped > 0)
        qWarning("ZelkUserdataUnitsThread: queue full (%d records), %d oldest records dropped",
                 ZelkUsageLogSettings::MaxQueued, dropped);
}

void ZelkUserdataUnitsThread::debugLine(const char *text) const
{
    qDebug("%s %s", text, m_idle.load() ? "true" : "false");
}

void ZelkUserdataUnitsThread::doRun()
{
    debugLine("ZelkUserdataUnitsThread thread enter");
    reportDropped();
    bool failed = false;
    if (!isUserExperienceEnabled()) {
        // Outside the user-experience programme nothing leaves the machine.
        QMutexLocker locker(&m_mutex);
        if (!m_queue.isEmpty())
            qDebug("ZelkUserdataUnitsThread: user experience off, %d records discarded", m_queue.size());
        m_queue.clear();
    } else {
        Entry head;
        bool anyRequeued = false;
        quint64 firstRequeued = 0;
        while (!isInterruptionRequested() && takeHead(&head)) {
            // Each record is tried once per run.
            if (anyRequeued && head.seq == firstRequeued)
                break;
            m_idle.store(false);
            debugLine("ZelkUserdataUnitsThread thread begin");
            const Outcome outcome = parseUserInfoQueue(head.record);
            m_idle.store(true);
            if (outcome == Outcome::Retry) {
                debugLine("ZelkUserdataUnitsThread thread end failed");
                failed = true;
                break;
            }
            if (outcome == Outcome::RetryLater) {
                // Kept for a later run, behind the others, which go on.
                failed = true;
                if (requeueHead(head.seq) && !anyRequeued) {
                    anyRequeued = true;
                    firstRequeued = head.seq;
                }
                continue;
            }
            removeEntry(head.seq);
            debugLine("ZelkUserdataUnitsThread thread end true");
            // The last record waits for the next run, except at the end.
            if (!m_draining.load() && queued() <= 1)
                break;
        }
    }
    m_lastRunFailed.store(failed);
    emit sigChecked(this);
}

QByteArray ZelkUserdataUnitsThread::recordJson(const ZelkUserDataLog &record)
{
    QJsonObject o;
    o.insert(QStringLiteral("employeeId"), record.employeeId);
    o.insert(QStringLiteral("clientType"), record.clientType);
    o.insert(QStringLiteral("clientModular"), record.modular);
    o.insert(QStringLiteral("modularOperation"), record.operation);
    o.insert(QStringLiteral("clientRemarks"), record.remarks + record.application);
    o.insert(QStringLiteral("clientIp"), record.clientIp);
    o.insert(QStringLiteral("recordTime"), record.recordTime);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

ZelkUserdataUnitsThread::Outcome ZelkUserdataUnitsThread::outcomeOf(int error, int httpStatus)
{
    if (error == ZelkHttpUtils::NoError)
        return Outcome::Delivered;
    // Only what says the record itself can never succeed drops it (the
    // others behind it go on). A refused sign-in (401, 403) keeps the
    // record for a later run, when a token may be accepted, and lets the
    // others go on meanwhile; an overloaded or failing server and every
    // other failure keep it at the head for a retry.
    switch (httpStatus) {
    case 400: // bad request
    case 404: // no such service
    case 413: // too large
    case 422: // not processable
        return Outcome::SetAside;
    case 401:
    case 403:
        return Outcome::RetryLater;
    default:
        return Outcome::Retry;
    }
}

ZelkUserdataUnitsThread::Outcome ZelkUserdataUnitsThread::parseUserInfoQueue(const ZelkUserDataLog &record)
{
    const QByteArray json = recordJson(record);
    const QString url = websiteSetting(ZelkSiteSettings::LogWebsiteKey) + ZelkApiPaths::ClientLog;
    qDebug().noquote() << QDateTime::currentMSecsSinceEpoch() << url
                       << QString::fromUtf8(QJsonDocument::fromJson(json).toJson(QJsonDocument::Compact));

    int error = 0;
    int status = 0;
    m_cookies.clear();
    const QString answer = ZelkHttpUtils::request(url, json, QString(), ZelkHttpUtils::Post, {}, &m_cookies,
                                                  &error, &status);
    qDebug().noquote() << QDateTime::currentMSecsSinceEpoch() << answer << error;

    const Outcome outcome = outcomeOf(error, status);
    if (outcome == Outcome::SetAside)
        qWarning().noquote() << "usage record dropped: operation" << record.operation << "status" << status;
    return outcome;
}
