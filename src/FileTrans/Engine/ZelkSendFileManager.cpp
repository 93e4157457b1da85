#include "FileTrans/Engine/ZelkSendFileManager.h"

#include "FileTrans/Connection/ZelkRelayConnection.h"
#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Engine/ZelkSendFileWorker.h"

#include <QDebug>

namespace {

// A break-off already being written when the manager goes may hold the
// worker for its own bound (30 s); nothing else the worker does blocks.
constexpr unsigned long CancelWaitMs = 35000;

} // namespace

ZelkSendFileManager::ZelkSendFileManager(ST_EmployeeInfo *recipient, const QMap<QString, ZelkTransFileInfo> &files)
    : m_recipient(recipient)
    , m_worker(new ZelkSendFileWorker(*recipient, quintptr(recipient), files, true, nullptr, this))
{
    // The worker, its connection and its timers run in this thread.
    m_worker->moveToThread(this);
    init();
}

ZelkSendFileManager::ZelkSendFileManager(ST_EmployeeInfo *recipient, const QMap<QString, ZelkTransFileInfo> &files,
                                         ZelkRelayConnection *relay, int)
    : m_recipient(recipient)
    , m_worker(new ZelkSendFileWorker(*recipient, quintptr(recipient), files, false, relay, this))
    , m_direct(false)
{
    init();
}

void ZelkSendFileManager::init()
{
    // Reports cross threads by value.
    qRegisterMetaType<ZelkTransStatusInfo>("ZelkTransStatusInfo");
    qRegisterMetaType<quintptr>("quintptr");
    qRegisterMetaType<ST_EmployeeInfo *>("ST_EmployeeInfo*");
    connect(m_worker, &ZelkSendFileWorker::sigUpdateTransStatusInfo, this,
            &ZelkSendFileManager::sigUpdateTransStatusInfo);
    connect(m_worker, &ZelkSendFileWorker::sigWantsRelay, this,
            [this] { emit sigTransferConnctZongzhuan(m_recipient); });
    connect(this, &ZelkSendFileManager::sigCancelTrans, m_worker, &ZelkSendFileWorker::slotCancelTransYouself);
    connect(this, &QThread::finished, this, &ZelkSendFileManager::slotThreadFinished);
}

ZelkSendFileManager::~ZelkSendFileManager()
{
    qDebug() << "~ZelkSendFileManager()";
    if (isRunning()) {
        // Deleted while it runs: the worker ends the thread at once, without
        // waiting for a break-off to reach the peer (the link closes with
        // the thread, which the peer takes as one).
        requestInterruption();
        if (m_direct)
            emit sigCancelTrans();
        else if (m_worker)
            m_worker->slotCancelTransYouself();
        if (!wait(CancelWaitMs)) {
            // Unreached: every step of the worker has a bound of its own.
            qCritical() << "send manager: worker did not end within" << CancelWaitMs << "ms";
            quit();
            wait();
        }
    }
    delete m_worker;
}

void ZelkSendFileManager::setDescription(const QString &description)
{
    m_description = offerDescription(description);
    if (m_worker)
        m_worker->setDescription(m_description);
}

QString ZelkSendFileManager::offerDescription(const QString &description)
{
    return description.isEmpty() ? QStringLiteral("(无)") : description;
}

void ZelkSendFileManager::run()
{
    if (m_direct) {
        m_worker->begin();
        exec();
        m_notTaken = m_worker->notTakenText();
        m_result.store(m_worker->result());
        // The worker and its peer connection go with the thread they live in.
        delete m_worker;
        m_worker = nullptr;
    } else {
        QMetaObject::invokeMethod(m_worker, &ZelkSendFileWorker::begin, Qt::QueuedConnection);
        exec();
    }
}

void ZelkSendFileManager::slotThreadFinished()
{
    if (!m_direct && m_worker) {
        m_notTaken = m_worker->notTakenText();
        m_result.store(m_worker->result());
    }
    const int code = m_result.load();
    if (code != 6)
        emit sigThreadFinished(key(), code);
}

void ZelkSendFileManager::setDigests(std::shared_ptr<ZelkSendDigests> digests)
{
    if (m_worker)
        m_worker->setDigests(std::move(digests));
}
