/*
 * Hashes a stream on a worker thread. update() queues copies of the bytes, run() takes them in
 * order and hashes them, and finish() waits until nothing is queued or in progress. m_mutex guards
 * the state they share, and m_changed serves every kind of wait, hence notify_all throughout.
 */
#include "Base/TvMD5Pipeline.h"

TvMD5Pipeline::TvMD5Pipeline()
{
    // Must precede the thread, which uses the context.
    md5Init(m_context);
    m_thread = std::thread([this] { run(); });
}

TvMD5Pipeline::~TvMD5Pipeline()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Queued pieces are dropped, but one being hashed is completed before the join returns.
        m_stop = true;
        m_queue.clear();
    }
    m_changed.notify_all();
    m_thread.join();
}

void TvMD5Pipeline::start(const TvMD5Context &initial)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_queue.clear();
    // A piece being hashed belongs to the stream before: let it land
    // before the context is replaced.
    m_changed.wait(lock, [this] { return !m_busy; });
    m_queuedBytes = 0;
    m_context = initial;
    m_changed.notify_all();
}

void TvMD5Pipeline::update(const void *data, size_t length)
{
    if (length == 0)
        return;
    QByteArray piece(static_cast<const char *>(data), int(length));
    std::unique_lock<std::mutex> lock(m_mutex);
    // Checked before adding, so 3 MiB waiting plus a piece of 2 MiB makes 5 MiB.
    m_changed.wait(lock, [this] { return m_queuedBytes < MaxQueuedBytes; });
    m_queuedBytes += length;
    m_queue.push_back(std::move(piece));
    m_changed.notify_all();
}

TvMD5Context TvMD5Pipeline::finish()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    return m_context;
}

void TvMD5Pipeline::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop)
            return;
        QByteArray piece = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        // The context is this thread's alone while busy: start() and
        // finish() wait for the piece to land.
        TvMD5Context context = m_context;
        // Unlocked while hashing, so update() can queue more meanwhile.
        lock.unlock();
        md5Update(context, piece.constData(), size_t(piece.size()));
        lock.lock();
        m_context = context;
        m_busy = false;
        // Subtracted only now, so a piece being hashed still counts towards the limit.
        m_queuedBytes -= size_t(piece.size());
        m_changed.notify_all();
    }
}
