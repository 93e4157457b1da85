#pragma once

#include "Base/ZelkCommonFuncGlobal.h"
#include "CommonFunc/ZelkUserDataLog.h"

#include <QObject>
#include <QString>

#include <atomic>

class ZelkUserdataUnitsThread;

// Sends usage records to the usage-log site ("logWebsite" +
// "/api/client/log"). uploadTraceInfo stamps a record with the signed-in
// user, the time, the machine's addresses and the program's file version,
// queues it and returns at once; one worker thread posts the queue as
// JSON, oldest first.
//
// A record the service refuses for what it holds (400, 404, 413, 422) is
// dropped with one log line; one refused for its sign-in (401, 403) goes to
// the back of the queue for a later run while the others go on; any other
// failure keeps it at the head of the queue, and the pause before the next
// attempt doubles from the worker's rhythm up to a cap. The queue holds ZelkUsageLogSettings::MaxQueued
// records; beyond, the oldest are dropped and counted in a warning. When
// the application object is destroyed, what is queued is posted within the
// exit wait, and what is left is counted in a warning. While the user is
// outside the user-experience programme nothing is queued or posted.
//
// The singleton and its worker are made once, by whichever thread calls
// first; the singleton and its timer live in the application object's
// thread. Both live until the process ends.
class ZELKCOMMONFUNC_EXPORT ZelkUserDataLogUtils : public QObject
{
    Q_OBJECT
public:
    // Queues one record; the last four texts are accepted and not used.
    static void uploadTraceInfo(const QString &operation, const QString &module, const QString &remarks,
                                const QString & = QString(), const QString & = QString(),
                                const QString & = QString(), const QString & = QString());
    // Prints the record as one debug line; sends nothing.
    static void uploadUserTraceInfo(const ZelkUserDataLog &record);

protected:
    void timerEvent(QTimerEvent *event) override;

private slots:
    void runNextThread(ZelkUserdataUnitsThread *curThread);

private:
    ZelkUserDataLogUtils();
    ~ZelkUserDataLogUtils() override;
    Q_DISABLE_COPY(ZelkUserDataLogUtils)

    // The older form upload to the cloud site, synchronous; true when the
    // service answers "success": true.
    static bool parseUserInfoQueue(ZelkUserDataLog record);
    static QString getFileVersion(const QString &path);
    // The installed version from the registry, read once.
    static QString getVekVersion();
    static ZelkUserDataLogUtils *getInstance();

    void startTimerHere();
    void startWorker();
    // Run by the application object's destructor.
    static void postQueuedAtExit();

    static ZelkUserDataLogUtils *s_instance;
    static QString s_vekVersion;

    bool m_started = false;
    int m_timerId = 0;
    int m_periodMs;
    int m_retryCapMs;
    // 0 while uploads succeed; else the pause before the next attempt.
    std::atomic<int> m_retryDelayMs{0};
    qint64 m_nextRunMs = 0;
};
