#include "FileTrans/ZelkSendFileManager.h"

#include "Base/TvMD5.h"
#include "FileTrans/Connection/ZelkRelayConnection.h"
#include "FileTrans/ST_EmployeeInfo.h"
#include "FileTrans/ZelkSendFileWorker.h"

#include <QDebug>
#include <QFile>
#include <QVector>
#include <QtConcurrent>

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
    m_description = description.isEmpty() ? QStringLiteral("(无)") : description;
    if (m_worker)
        m_worker->setDescription(m_description);
}

void ZelkSendFileManager::run()
{
    if (m_direct) {
        m_worker->begin();
        exec();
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
    if (!m_direct && m_worker)
        m_result.store(m_worker->result());
    const int code = m_result.load();
    if (code != 6)
        emit sigThreadFinished(key(), code);
}

QString ZelkSendFileManager::cancellableFileMD5(const QString &path, const std::atomic_bool *cancel)
{
    if (!cancel)
        return fileMD5(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    TvMD5Context context;
    md5Init(context);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        if (cancel->load())
            return QString();
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0)
            return QString();
        if (n == 0)
            break;
        md5Update(context, buffer.constData(), size_t(n));
    }
    unsigned char digest[16];
    md5Final(context, digest);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), 16).toHex().toUpper());
}

bool ZelkSendFileManager::computeDigests(QMap<QString, ZelkTransFileInfo> &files, const std::atomic_bool *cancel)
{
    QVector<ZelkTransFileInfo *> todo;
    for (ZelkTransFileInfo &entry : files) {
        if (entry.fileType == QLatin1String("FILE")) {
            if (entry.fileMd5.isEmpty())
                todo.append(&entry);
        } else if (entry.fileType == QLatin1String("DIR")) {
            for (ZelkTransFileInfo &file : entry.subFiles) {
                if (file.fileMd5.isEmpty())
                    todo.append(&file);
            }
        }
    }
    QtConcurrent::blockingMap(todo, [cancel](ZelkTransFileInfo *file) {
        if (!cancel || !cancel->load())
            file->fileMd5 = cancellableFileMD5(file->filePath, cancel);
    });
    return !cancel || !cancel->load();
}
