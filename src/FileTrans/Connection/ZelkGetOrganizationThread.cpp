/*
 * Loads the organisation tree on a worker thread and publishes it to the GUI side. Each run tries
 * the service first, then the cache file, then the load of the previous run. The result is stored
 * under m_mutex, posted to the option record and announced by signals, ending with sigChecked. The
 * shared pointer to the load keeps the tree and its records alive while they are passed between
 * threads.
 */
#include "FileTrans/Connection/ZelkGetOrganizationThread.h"

#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginRecord.h"
#include "Common/system/ZelkFolderUtils.h"
#include "FileTrans/Records/ZelkFileTransferOptionIntf.h"
#include "FileTrans/Connection/ZelkManagerServerOperation.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSaveFile>

ZelkGetOrganizationThread::ZelkGetOrganizationThread(QObject *parent)
    : VekThread(parent)
{
    // The signal carrying this pointer is emitted on the worker, and queued delivery needs the
    // type to be registered.
    qRegisterMetaType<ST_OrganizationNode *>("ST_OrganizationNode*");
    VekLoginRecord record;
    if (VekLoginLibrary::copyCurrentUser(&record))
        m_employeeId = record.employeeId;
}

ZelkGetOrganizationThread::~ZelkGetOrganizationThread()
{
    // The worker must be stopped before any member goes, as doRun uses the mutex, the load and the
    // operation.
    stopThread();
    qInfo() << "~ZelkGetOrganizationThread()";
    ZelkFileTransferOptionIntf::instance()->setOrganization(QSharedPointer<ZelkOrganizationLoad>());
}

QList<ST_EmployeeInfo *> ZelkGetOrganizationThread::employeeList() const
{
    // The list is copied under the lock because doRun replaces it on the worker. The records it
    // points to belong to the load, so a caller keeps organization() for as long as it uses them.
    QMutexLocker locker(&m_mutex);
    return m_employeeList;
}

QSharedPointer<ZelkOrganizationLoad> ZelkGetOrganizationThread::organization() const
{
    QMutexLocker locker(&m_mutex);
    return m_load;
}

// Created at first use and kept for reloads. m_mutex does not cover it, so calls must not overlap.
ZelkManagerServerOperation *ZelkGetOrganizationThread::operation()
{
    if (!m_operation)
        m_operation.reset(new ZelkManagerServerOperation);
    return m_operation.get();
}

// An id of 1042 gives 1042/Organization/Organizationlist.json below the data folder, while "..",
// "a/b" or an empty id gives an empty path, which turns off both reading and writing of the cache.
QString ZelkGetOrganizationThread::cacheFilePath() const
{
    // The id names a folder: one that would leave the data folder gets none.
    if (m_employeeId.isEmpty() || m_employeeId == QLatin1String(".") || m_employeeId == QLatin1String("..")
        || m_employeeId.contains(QLatin1Char('/')) || m_employeeId.contains(QLatin1Char('\\')))
        return QString();
    return QDir::cleanPath(appDataDir() + QLatin1Char('/') + m_employeeId
                           + QStringLiteral("/Organization/Organizationlist.json"));
}

void ZelkGetOrganizationThread::doRun()
{
    QString reply;
    QSharedPointer<ZelkOrganizationLoad> load = operation()->loadOrganizationlistServerInfo(reply);
    QList<ST_EmployeeInfo *> employees;
    if (load->isParsed()) {
        employees = load->employees();
        // Only a reply that parsed reaches the cache, so a broken one cannot replace the last good
        // file.
        writeCache(reply);
    } else {
        load = LoadOrganizationlistBufferInfo();
        if (load && !load->isParsed())
            load.reset();
        // A failed fetch without a usable cache keeps the last good load.
        if (!load) {
            QMutexLocker locker(&m_mutex);
            load = m_load;
        }
    }
    {
        QMutexLocker locker(&m_mutex);
        m_load = load;
    }
    // The option record belongs to the GUI thread; posted before the
    // signals, so their receivers already see the new root.
    QMetaObject::invokeMethod(
        this, [load] { ZelkFileTransferOptionIntf::instance()->setOrganization(load); }, Qt::QueuedConnection);
    // Without any load the tree signal is left out, but sigChecked still ends the run.
    if (load)
        emit sigServerOrganization(load->root());
    {
        // Stored before sigChecked, so a receiver of that signal reads the list of this run.
        QMutexLocker locker(&m_mutex);
        m_employeeList = employees;
    }
    emit sigChecked();
}

QSharedPointer<ZelkOrganizationLoad> ZelkGetOrganizationThread::LoadOrganizationlistBufferInfo()
{
    const QString path = cacheFilePath();
    QFile file(path);
    if (path.isEmpty() || !file.exists()) {
        qInfo() << "get buffer organization empty";
        return QSharedPointer<ZelkOrganizationLoad>();
    }
    // The size is checked before reading, which keeps an oversized file out of memory.
    if (file.size() > ZelkManagerServerOperation::MaxReplyBytes || !file.open(QIODevice::ReadOnly)) {
        qWarning() << "organization cache unreadable";
        return QSharedPointer<ZelkOrganizationLoad>();
    }
    const QString text = QString::fromUtf8(file.readAll());
    QSharedPointer<ZelkOrganizationLoad> load = operation()->parseOrganization(text);
    qInfo() << "get buffer organization ok";
    return load;
}

void ZelkGetOrganizationThread::writeCache(const QString &reply)
{
    const QString path = cacheFilePath();
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the real one at commit, so a failed write
    // leaves the previous cache intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(reply.toUtf8()) < 0 || !file.commit())
        qWarning() << "organization cache not written";
}
