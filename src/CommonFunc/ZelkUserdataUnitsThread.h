#pragma once

#include "Common/system/VekThread.h"
#include "CommonFunc/ZelkUserDataLog.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>

#include <atomic>

// The uploader's worker: each run posts the queued records, oldest first,
// and ends; ZelkUserDataLogUtils starts it again. A run stops at the first
// record that fails for a passing reason and leaves it at the head; a
// record refused for its sign-in goes to the back, kept for a later run,
// and the others go on (each is tried once per run); a record the service
// refuses for what it holds (see outcomeOf) is dropped with a warning, and
// the others go on. A run goes on only while more than one record is left,
// so the last one waits for the next run. While draining (the end of the program) it posts until
// the queue is empty, a post fails or the thread is asked to stop.
class ZelkUserdataUnitsThread : public VekThread
{
    Q_OBJECT
public:
    ZelkUserdataUnitsThread();
    ~ZelkUserdataUnitsThread() override;

    enum class Outcome { Delivered, Retry, RetryLater, SetAside };

    // Appends under the lock; beyond maxQueued the oldest record goes.
    void append(const ZelkUserDataLog &record);
    int queued() const;
    // The last run ended on a failure (the head record stays queued).
    bool lastRunFailed() const { return m_lastRunFailed.load(); }
    void setDraining(bool draining) { m_draining.store(draining); }

    // The JSON body of a record, members in the order of their keys.
    static QByteArray recordJson(const ZelkUserDataLog &record);
    // What a post's error code and HTTP status mean for the record;
    // SetAside drops it.
    static Outcome outcomeOf(int error, int httpStatus);

signals:
    void sigChecked(ZelkUserdataUnitsThread *thread);

protected:
    void doRun() override;

private:
    Q_DISABLE_COPY(ZelkUserdataUnitsThread)

    struct Entry
    {
        quint64 seq;
        ZelkUserDataLog record;
    };

    Outcome parseUserInfoQueue(const ZelkUserDataLog &record);
    bool takeHead(Entry *out);
    void removeEntry(quint64 seq);
    // Moves the head (when it is still that record) to the end.
    bool requeueHead(quint64 seq);
    void reportDropped();
    void debugLine(const char *text) const;

    QMap<QString, QString> m_cookies;
    QList<Entry> m_queue;
    std::atomic<bool> m_idle{true};
    mutable QMutex m_mutex;
    quint64 m_nextSeq = 0;
    int m_dropped = 0;
    std::atomic<bool> m_lastRunFailed{false};
    std::atomic<bool> m_draining{false};
};
