#pragma once

#include "Base/TvMD5.h"

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// MD5 of a stream, computed on a thread of its own: the feeding thread only
// copies the bytes. A receiver that writes and hashes a large file on one
// thread is bound by the hash; here the two overlap. At most a few MiB wait
// at any time (update() blocks beyond that), so memory stays flat in the
// stream's length.
class TvMD5Pipeline
{
public:
    TvMD5Pipeline();
    ~TvMD5Pipeline();
    TvMD5Pipeline(const TvMD5Pipeline &) = delete;
    TvMD5Pipeline &operator=(const TvMD5Pipeline &) = delete;

    // A new stream whose hash goes on from initial (a fresh context, or
    // the context of a prefix already hashed); bytes still waiting from
    // the stream before are dropped.
    void start(const TvMD5Context &initial);
    void update(const void *data, size_t length);
    // Waits until every byte fed is hashed; the context of the whole
    // stream, to finalise.
    TvMD5Context finish();

    static constexpr size_t MaxQueuedBytes = 4 * 1024 * 1024;

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_queue;
    size_t m_queuedBytes = 0;
    bool m_busy = false;
    bool m_stop = false;
    TvMD5Context m_context;
    std::thread m_thread;
};
