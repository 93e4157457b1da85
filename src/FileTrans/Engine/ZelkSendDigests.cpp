/*
 * Hashes a list of files on one background thread while callers fetch finished digests by index.
 * The constructor flattens the map into parallel vectors, so one index means the same file in
 * paths, sizes and digests, and then starts work(). take() moves m_wanted forward and wakes the
 * worker; work() moves m_done forward and emits sigReady. m_lock guards both counters and the
 * digests; paths and sizes stay unchanged once the thread runs.
 */
#include "FileTrans/Engine/ZelkSendDigests.h"

#include "Base/TvMD5.h"

#include <QFile>

ZelkSendDigests::ZelkSendDigests(const QMap<QString, ZelkTransFileInfo> &files, int filesAhead, qint64 bytesAhead)
    : m_filesAhead(qMax(1, filesAhead))
    , m_bytesAhead(qMax<qint64>(0, bytesAhead))
{
    const QVector<const ZelkTransFileInfo *> order = sendOrder(files);
    m_paths.reserve(order.size());
    m_sizes.reserve(order.size());
    m_digests.resize(order.size());
    for (int i = 0; i < order.size(); ++i) {
        m_paths << order.at(i)->filePath;
        m_sizes << order.at(i)->fileSize;
        m_digests[i] = order.at(i)->fileMd5;
    }
    // Started last, since work() reads the vectors at once and takes no lock for the paths.
    m_worker = std::thread([this] { work(); });
}

ZelkSendDigests::~ZelkSendDigests()
{
    // Without the cancel, join() could wait for good on a worker asleep in m_wake.
    cancel();
    if (m_worker.joinable())
        m_worker.join();
}

QVector<const ZelkTransFileInfo *> ZelkSendDigests::sendOrder(const QMap<QString, ZelkTransFileInfo> &files)
{
    QVector<const ZelkTransFileInfo *> order;
    for (const ZelkTransFileInfo &entry : files) {
        if (entry.fileType == QLatin1String("FILE")) {
            order << &entry;
        } else if (entry.fileType == QLatin1String("DIR")) {
            for (const ZelkTransFileInfo &file : entry.subFiles)
                order << &file;
        }
    }
    return order;
}

QString ZelkSendDigests::cancellableFileMD5(const QString &path, const std::atomic_bool *cancel)
{
    if (!cancel)
        return fileMD5(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    TvMD5Context context;
    md5Init(context);
    // A small file needs no more than its size.
    const qint64 size = file.size();
    // A 10,000-byte file gets a buffer of 10,001 bytes, an empty one 4096, and from 1 MiB up the
    // buffer stays at 1 MiB.
    QByteArray buffer(int(qBound<qint64>(4096, size + 1, 1 << 20)), Qt::Uninitialized);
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
    return md5HexDigest(context);
}

bool ZelkSendDigests::take(int index, QString *md5)
{
    if (index < 0 || index >= m_paths.size())
        return false;
    std::lock_guard<std::mutex> hold(m_lock);
    if (index + 1 > m_wanted) {
        // The look-ahead moves with the furthest recipient.
        m_wanted = index + 1;
        m_wake.notify_all();
    }
    if (index >= m_done)
        return false;
    if (md5)
        *md5 = m_digests.at(index);
    return true;
}

int ZelkSendDigests::computed()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_done;
}

void ZelkSendDigests::cancel()
{
    {
        // Taken although the flag is atomic: otherwise the worker could test it, miss the notify
        // and then fall asleep.
        std::lock_guard<std::mutex> hold(m_lock);
        m_cancel.store(true);
    }
    m_wake.notify_all();
}

void ZelkSendDigests::work()
{
    const int total = m_paths.size();
    for (int next = 0; next < total; ++next) {
        QString preset;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            // Files asked for, and beyond the furthest of them at most so
            // many files and bytes.
            m_wake.wait(hold, [&] {
                if (m_cancel.load() || next <= m_wanted)
                    return true;
                if (next - m_wanted >= m_filesAhead)
                    return false;
                // With 64 MiB allowed, nothing asked for and files of 40 MiB each, file 1 passes
                // (40 ahead) and file 2 waits (80 ahead).
                qint64 bytes = 0;
                for (int i = m_wanted; i < next; ++i)
                    bytes += m_sizes.at(i);
                return bytes < m_bytesAhead;
            });
            if (m_cancel.load())
                return;
            preset = m_digests.at(next);
        }
        const QString md5 = preset.isEmpty() ? cancellableFileMD5(m_paths.at(next), &m_cancel) : preset;
        // A cancelled hash is empty too and must not be published as an unreadable file.
        if (m_cancel.load())
            return;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_digests[next] = md5;
            m_done = next + 1;
        }
        // Outside the lock, so that a directly connected slot may call take().
        emit sigReady(next);
    }
}
