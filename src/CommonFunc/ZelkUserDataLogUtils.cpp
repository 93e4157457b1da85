/*
 * Collects usage records from callers on different threads and decides when the single worker
 * thread posts them. uploadTraceInfo() fills and queues a record and starts the worker at once,
 * unless earlier failures have set a pause. The timer starts it otherwise, and each run reports
 * back to runNextThread(), which sets or clears that pause. m_started and m_nextRunMs are used
 * only in the singleton's thread, while m_retryDelayMs is atomic because callers read it from
 * theirs. At application exit postQueuedAtExit() takes over and drains the queue within a time
 * limit.
 */
#include "CommonFunc/ZelkUserDataLogUtils.h"

#include "CommonFunc/ZelkUserdataUnitsThread.h"
#include "Common/http/ZelkHttpUtils.h"
#include "Common/log/VekDebugUtils.h"
#include "Common/log/ZelkUserExperience.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginRecord.h"
#include "Common/system/ZelkClientAddress.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Common/system/ZelkVersionUtils.h"
#include "Platform/PlatformNames.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformRegistry.h"
#include "Base/ZelkConstants.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QTimerEvent>
#include <QUrl>

#include <limits>
#include <mutex>

ZelkUserDataLogUtils *ZelkUserDataLogUtils::s_instance = nullptr;
QString ZelkUserDataLogUtils::s_vekVersion;

namespace {

// The one worker of the process, made together with the singleton.
ZelkUserdataUnitsThread *s_worker = nullptr;
std::once_flag s_created;

// With bounds 10 and 3600000, a configured 5 becomes 10 and 7200000 becomes 3600000.
int settingMs(const QString &key, int defaultMs, int minMs, int maxMs)
{
    // Unlike other settings, a number out of range is clamped to the bounds
    // rather than replaced by the default.
    return qBound(minMs, configIniNumber(key, defaultMs, std::numeric_limits<int>::min()), maxMs);
}

// Milliseconds since the first call, unaffected by changes to the system time. The value is never
// negative, so an m_nextRunMs of 0 means a run is due at once.
qint64 monotonicMs()
{
    static QElapsedTimer clock;
    static std::once_flag started;
    std::call_once(started, [] { clock.start(); });
    return clock.elapsed();
}

// "Zelk[V<file version of the main program>]\r\n"; the file is read once.
QString applicationText()
{
    static QMutex lock;
    static QHash<QString, QString> versions;
    const QString program = PlatformPaths::applicationDir() + QLatin1Char('/')
        + PlatformNames::programName(QStringLiteral("Zelk.exe"));
    QString version;
    {
        // Held while the file is read, so callers arriving together wait for one reading instead
        // of each doing their own.
        QMutexLocker locker(&lock);
        auto it = versions.constFind(program);
        if (it == versions.constEnd())
            it = versions.insert(program, fileVersionString(program));
        version = it.value();
    }
    return QStringLiteral("%1[V%2]\r\n").arg(QStringLiteral("Zelk"), version);
}

} // namespace

// Both intervals are read once, here, and kept between 10 ms and one hour; a later change of the
// settings has no effect on this object.
ZelkUserDataLogUtils::ZelkUserDataLogUtils()
    : m_periodMs(settingMs(ZelkUsageLogSettings::PeriodKey, ZelkUsageLogSettings::PeriodDefaultMs, 10, 3600000))
    , m_retryCapMs(settingMs(ZelkUsageLogSettings::RetryCapKey, ZelkUsageLogSettings::RetryCapDefaultMs, 10,
                             3600000))
{
}

ZelkUserDataLogUtils::~ZelkUserDataLogUtils() = default;

ZelkUserDataLogUtils *ZelkUserDataLogUtils::getInstance()
{
    // Other callers block here until the first has finished, so both s_worker and s_instance are
    // set when this returns.
    std::call_once(s_created, [] {
        auto *self = new ZelkUserDataLogUtils;
        auto *worker = new ZelkUserdataUnitsThread;
        // Timer and completion slot belong to the application object's
        // thread: the first caller may be a worker without event loop.
        QCoreApplication *app = QCoreApplication::instance();
        if (app && app->thread() != QThread::currentThread()) {
            self->moveToThread(app->thread());
            worker->moveToThread(app->thread());
            // A timer can only be started from the thread its object lives in, so the start is
            // queued to run there.
            QMetaObject::invokeMethod(self, [self] { self->startTimerHere(); }, Qt::QueuedConnection);
        } else {
            self->startTimerHere();
        }
        // Queued, so the slot runs in the singleton's thread and not in the worker's; the members
        // it shares with timerEvent() then need no lock.
        connect(worker, &ZelkUserdataUnitsThread::sigChecked, self, &ZelkUserDataLogUtils::runNextThread,
                Qt::QueuedConnection);
        s_worker = worker;
        s_instance = self;
        qAddPostRoutine(&ZelkUserDataLogUtils::postQueuedAtExit);
    });
    return s_instance;
}

// Must run in the object's own thread. A coarse timer may be about five percent off, which does
// not matter for this rhythm.
void ZelkUserDataLogUtils::startTimerHere()
{
    m_timerId = startTimer(m_periodMs, Qt::CoarseTimer);
}

void ZelkUserDataLogUtils::uploadTraceInfo(const QString &operation, const QString &module, const QString &remarks,
                                           const QString &, const QString &, const QString &, const QString &)
{
    // Outside the user-experience programme no record is even kept.
    if (!isUserExperienceEnabled())
        return;

    VekLoginRecord user;
    VekLoginLibrary::copyCurrentUser(&user);

    ZelkUserDataLog record;
    record.employeeId = user.employeeId;
    record.customerId = user.companyId;
    record.operation = operation;
    record.clientType = QStringLiteral("PC");
    record.remarks = remarks;
    record.modular = module;
    record.application = applicationText();
    record.clientIp = ZelkClientAddress::text(ZelkClientAddress::localAddresses());
    // Stamped when the record is queued, so one sent late after retries still carries the time of
    // the event.
    record.recordTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    qDebug().noquote() << record.clientIp;

    // Has to come before the first use of s_worker, which is null until the singleton has been
    // made.
    ZelkUserDataLogUtils *self = getInstance();
    s_worker->append(record);
    // After failures the timer decides when to try again.
    if (self->m_retryDelayMs.load() == 0)
        self->startWorker();
    qDebug("ZelkUserDataLogUtils::uploadManualTraceInfo");
}

// A worker already running is left alone; the record stays queued, and the timer starts further
// runs.
void ZelkUserDataLogUtils::startWorker()
{
    if (!s_worker->isRunning())
        s_worker->start(QThread::InheritPriority);
}

void ZelkUserDataLogUtils::timerEvent(QTimerEvent *event)
{
    // A run that has reported but not yet returned is still running: a
    // start now would be lost, and with it every later tick. The next tick
    // starts it instead.
    if (event->timerId() == m_timerId && s_worker && !m_started && monotonicMs() >= m_nextRunMs
        && !s_worker->isRunning()) {
        // Setting m_started after the start is in time: the worker's report is queued to this same
        // thread and cannot be handled before this method returns.
        s_worker->start(QThread::InheritPriority);
        m_started = true;
    }
    QObject::timerEvent(event);
}

void ZelkUserDataLogUtils::runNextThread(ZelkUserdataUnitsThread *curThread)
{
    m_started = false;
    if (curThread && curThread->lastRunFailed()) {
        const int previous = m_retryDelayMs.load();
        // The first failure waits one period and each further one doubles the pause up to the cap:
        // with a period of 1000 and a cap of 5000 the pauses are 1000, 2000, 4000, 5000. Doubling
        // cannot overflow, as both settings are at most 3600000.
        const int next = previous == 0 ? m_periodMs : qMin(previous * 2, m_retryCapMs);
        m_retryDelayMs.store(next);
        m_nextRunMs = monotonicMs() + next;
    } else {
        // Zero also lets uploadTraceInfo() start the worker directly again. A null curThread is
        // treated like a success.
        m_retryDelayMs.store(0);
        m_nextRunMs = 0;
    }
}

void ZelkUserDataLogUtils::postQueuedAtExit()
{
    ZelkUserdataUnitsThread *worker = s_worker;
    // No worker means that no record was ever queued in this process.
    if (!worker)
        return;
    const int waitMs = settingMs(ZelkUsageLogSettings::ExitWaitKey, ZelkUsageLogSettings::ExitWaitDefaultMs, 0,
                                 60000);
    // One deadline covers all runs of the loop together, not each run separately.
    QDeadlineTimer deadline(waitMs);
    worker->setDraining(true);
    // A run in progress goes on to the end of the queue; else one run is
    // started, and a failure of that run ends the wait.
    bool startedHere = false;
    for (;;) {
        if (worker->isRunning()) {
            if (!worker->wait(deadline))
                break;
            // The run ended in time; go round again to see whether records are left.
            continue;
        }
        // A failure counts only after a run started here, so records left by an earlier failed run
        // still get one more attempt.
        if (worker->queued() == 0 || deadline.hasExpired() || !isUserExperienceEnabled()
            || (startedHere && worker->lastRunFailed()))
            break;
        worker->start(QThread::InheritPriority);
        startedHere = true;
    }
    // Reached with a running worker only when the deadline has passed. The extra second comes on
    // top, so a setting of 60000 can hold up the exit for about 61 seconds.
    if (worker->isRunning()) {
        // A post in flight is given up (see ZelkHttpUtils).
        worker->requestInterruption();
        worker->wait(QDeadlineTimer(1000));
    }
    const int left = worker->queued();
    if (left > 0)
        qWarning("ZelkUserDataLogUtils: %d usage records not sent at exit", left);
}

void ZelkUserDataLogUtils::uploadUserTraceInfo(const ZelkUserDataLog &record)
{
    qDebug("ZelkUserDataLogUtils::uploadUserTraceInfo enter");
    // All values go into one arg() call, which substitutes in a single pass; a "%1" inside a
    // remark is printed as it is.
    const QString text = QStringLiteral("type=%1 empleey=%2 customerId=%3 operation=%4 modular=%5 application=%6 remarks=%7")
                             .arg(record.clientType, record.employeeId, record.customerId, record.operation,
                                  record.modular, record.application, record.remarks);
    const QString line = QStringLiteral("[%1]%2\r\n")
                             .arg(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")), text);
    qDebug().noquote() << line;
}

bool ZelkUserDataLogUtils::parseUserInfoQueue(ZelkUserDataLog record)
{
    // Values are percent-encoded, so that a remark cannot add fields.
    const auto enc = [](const QString &v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); };
    // "a&b=c" is encoded as "a%26b%3Dc". The single arg() call matters here: with chained calls,
    // the "%26" of one value could be taken for a place marker by the next.
    const QString form = QStringLiteral("bg_empleeyId=%1&bg_customerId=%2&bg_operation=%3&bg_type=%4&bg_remarks=%5"
                                        "&bg_modular=%6&bg_application=%7")
                             .arg(enc(record.employeeId), enc(record.customerId), enc(record.operation),
                                  enc(record.clientType), enc(record.remarks), enc(record.modular),
                                  enc(record.application));
    const QString url = cloudWebsiteUrl() + ZelkApiPaths::ClientLog;
    VekDebugUtils::traceLog(QStringLiteral("active m_strRequestUrl ="), url);
    VekDebugUtils::traceLog(QStringLiteral("active strParamsCustomers ="), form);

    int error = 0;
    ZelkHttpUtils::CookieMap received;
    QString answer = ZelkHttpUtils::post(url, form.toUtf8(), QString(), {}, &received, &error);
    qDebug().noquote() << url << form << answer;

    answer.remove(QLatin1Char('\n'));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8(), &parseError);
    // An empty answer is not valid JSON either, so a post that brings nothing back ends here as a
    // failure.
    if (parseError.error != QJsonParseError::NoError) {
        VekDebugUtils::traceLog(QStringLiteral("JsonPars Error:"), answer);
        return false;
    }
    // Only the JSON boolean true counts, not the text "true" or the number 1. If the answer is an
    // array, object() is empty and the result is false.
    if (doc.object().value(QStringLiteral("success")) == QJsonValue(true)) {
        VekDebugUtils::traceLog(QStringLiteral("active Success"), answer);
        qDebug("active user data Success ");
        return true;
    }
    VekDebugUtils::traceLog(QStringLiteral("active failed"), answer);
    qDebug("active user data failed ");
    return false;
}

QString ZelkUserDataLogUtils::getFileVersion(const QString &path)
{
    return fileVersionString(path);
}

QString ZelkUserDataLogUtils::getVekVersion()
{
    static QMutex lock;
    QMutexLocker locker(&lock);
    // Only a non-empty value is kept; while the registry has none, each call reads it again. The
    // lock covers both the check and the copy returned.
    if (s_vekVersion.isEmpty())
        s_vekVersion = PlatformRegistry::value(ZelkRegPaths::Root, QStringLiteral("Version")).toString();
    return s_vekVersion;
}
