/*
 * Breaks worker threads on purpose, by bad memory access, signal, exception and cancellation, and
 * checks that the process lives on and the thread still ends. commitFault is the common source,
 * called by small subclasses from naming, work, stop request or execute. Atomic counters around
 * the fault show how far a method got, and captured messages show what was reported. Waits are
 * bounded by ZelkTestHangMs, so a hang turns into a failure.
 */
#include "Common/system/VekThread.h"
#include "Common/pipe/VekThreadExecutor.h"
#include "Base/ZelkConstants.h"
#include "ZelkMessageCapture.h"
#include "ZelkTestEnvironment.h"

#include <QAtomicInteger>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <pthread.h>
#include <stdexcept>

namespace {

// Data rows carry these as int and the tests cast them back, which spares registering the enum as
// a meta type.
enum class Fault { None, NullWrite, NullRead, Raise, ThrowStd, ThrowInt };

// The inner volatile keeps the compiler from dropping the access; the outer one keeps it from
// assuming the pointer is null and reshaping the code around undefined behaviour.
volatile int *volatile g_null = nullptr;

void commitFault(Fault fault)
{
    switch (fault) {
    case Fault::None:
        break;
    case Fault::NullWrite:
        *g_null = 1;
        break;
    case Fault::NullRead: {
        volatile int v = *g_null;
        (void)v;
        break;
    }
    case Fault::Raise:
        // Sent to the calling thread, so the handler runs on the worker just as it would for a
        // real bad access.
        raise(SIGBUS);
        break;
    case Fault::ThrowStd:
        throw std::invalid_argument("");
    case Fault::ThrowInt:
        // Not derived from std::exception, so only a catch-all can take it.
        throw 42;
    }
}

// Builds the full expected line: message "m", class "C" and id 7 give "m" "className:C
// threadID:7", quotes included.
QString recordText(const QString &message, const QString &className, quintptr threadId)
{
    return QStringLiteral("\"%1\" \"className:%2 threadID:%3\"").arg(message, className).arg(threadId);
}

// Gathers both kinds of record, so that a size check also notices one written for the wrong phase.
QStringList crashRecords(const ZelkMessageCapture &capture)
{
    return capture.texts(ZelkThreadCrashMessages::DuringRun) + capture.texts(ZelkThreadCrashMessages::DuringStop);
}

// Can fault while naming itself or while working. The two fault fields are plain members, so they
// are set only while the thread is not running.
class FaultyThread : public VekThread
{
    Q_OBJECT
public:
    Fault inRun = Fault::None;
    Fault inInit = Fault::None;
    QAtomicInteger<quintptr> workerId = 0;
    QAtomicInt runs = 0;
    QAtomicInt afterFault = 0;

protected:
    void initThreadName() override
    {
        // Stored ahead of the fault, so a record from a failed naming can still be matched to its
        // thread.
        workerId = quintptr(QThread::currentThreadId());
        commitFault(inInit);
        VekThread::initThreadName();
    }
    void doRun() override
    {
        ++runs;
        commitFault(inRun);
        // Reached only if the fault did not cut the work short.
        ++afterFault;
    }
};

// Works until asked to stop; its own stop request can fault.
class StoppableThread : public VekThread
{
    Q_OBJECT
public:
    explicit StoppableThread(Fault faultOnStop)
        : m_faultOnStop(faultOnStop)
    {
    }
    // Stopping has to happen in this class's destructor: once the base destructor runs, virtual
    // calls no longer reach the requestStop below, and the loop would be running on a partly
    // destroyed object.
    ~StoppableThread() override { stopThread(); }
    QAtomicInt started = 0;

protected:
    void doRun() override
    {
        started = 1;
        while (!isInterruptionRequested())
            QThread::msleep(1);
    }
    void requestStop() override
    {
        // Faults before the base class gets the request, so the base call is skipped;
        // faultDuringStopIsReported still expects the loop to end.
        commitFault(m_faultOnStop);
        VekThread::requestStop();
    }

private:
    Fault m_faultOnStop;
};

class CancelledThread : public VekThread
{
    Q_OBJECT
protected:
    void doRun() override
    {
        pthread_cancel(pthread_self());
        // pthread_cancel only marks the thread; this cancellation point is where the unwinding
        // begins.
        pthread_testcancel();
    }
};

class FaultyExecutor : public VekThreadExecutor
{
    Q_OBJECT
public:
    Fault fault = Fault::None;
    QAtomicInt executed = 0;

protected:
    void execute() override
    {
        ++executed;
        commitFault(fault);
    }
};

} // namespace

class TestVekThread : public QObject
{
    Q_OBJECT

private slots:
    void faultInWorkIsReported_data();
    void faultInWorkIsReported();
    void threadRunsAgainAfterFault();
    void presetNameIsReplacedByClassName();
    void finishedThreadDestroyedQuietly();
    void runningThreadStopsCooperatively();
    void faultDuringStopIsReported();
    void cancellationUnwindsThroughGuard();
    void executorFault_data();
    void executorFault();
};

void TestVekThread::faultInWorkIsReported_data()
{
    QTest::addColumn<int>("inInit");
    QTest::addColumn<int>("inRun");

    QTest::newRow("null write in work") << int(Fault::None) << int(Fault::NullWrite);
    QTest::newRow("null read in work") << int(Fault::None) << int(Fault::NullRead);
    QTest::newRow("bus error in work") << int(Fault::None) << int(Fault::Raise);
    QTest::newRow("std exception in work") << int(Fault::None) << int(Fault::ThrowStd);
    QTest::newRow("other exception in work") << int(Fault::None) << int(Fault::ThrowInt);
    QTest::newRow("null write in naming") << int(Fault::NullWrite) << int(Fault::None);
}

void TestVekThread::faultInWorkIsReported()
{
    QFETCH(int, inInit);
    QFETCH(int, inRun);

    ZelkMessageCapture capture;
    FaultyThread thread;
    thread.inInit = Fault(inInit);
    thread.inRun = Fault(inRun);
    QSignalSpy finished(&thread, &QThread::finished);
    thread.start();
    QVERIFY(thread.wait(ZelkTestHangMs));
    // QSignalSpy records directly in the emitting thread, so no event loop has to run here for the
    // count to be up to date.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(thread.afterFault.loadRelaxed(), 0);

    // The record names the class (the object name when naming did not get
    // that far, which is empty here, so the meta-object's name too).
    const QStringList records = crashRecords(capture);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first(),
             recordText(ZelkThreadCrashMessages::DuringRun, QStringLiteral("FaultyThread"), thread.workerId.loadRelaxed()));
    // Confirms that the id in the record belongs to a worker and not to the test thread.
    QVERIFY(thread.workerId.loadRelaxed() != quintptr(QThread::currentThreadId()));
}

void TestVekThread::threadRunsAgainAfterFault()
{
    ZelkMessageCapture capture;
    FaultyThread thread;
    thread.inRun = Fault::NullWrite;
    for (int i = 0; i < 3; ++i) {
        thread.start();
        QVERIFY(thread.wait(ZelkTestHangMs));
    }
    thread.inRun = Fault::None;
    thread.start();
    QVERIFY(thread.wait(ZelkTestHangMs));
    // Three faulty runs and a clean one make 4 starts of the work, 1 completed pass and 3 records.
    QCOMPARE(thread.runs.loadRelaxed(), 4);
    QCOMPARE(thread.afterFault.loadRelaxed(), 1);
    QCOMPARE(crashRecords(capture).size(), 3);
}

void TestVekThread::presetNameIsReplacedByClassName()
{
    FaultyThread thread;
    thread.setObjectName(QStringLiteral("preset"));
    thread.start();
    QVERIFY(thread.wait(ZelkTestHangMs));
    QCOMPARE(thread.objectName(), QStringLiteral("FaultyThread"));
}

void TestVekThread::finishedThreadDestroyedQuietly()
{
    ZelkMessageCapture capture;
    {
        // The inner scope destroys the thread while the capture is still listening.
        FaultyThread thread;
        thread.start();
        QVERIFY(thread.wait(ZelkTestHangMs));
    }
    QVERIFY(capture.messages().isEmpty());
}

void TestVekThread::runningThreadStopsCooperatively()
{
    ZelkMessageCapture capture;
    auto *thread = new StoppableThread(Fault::None);
    QSignalSpy finished(thread, &QThread::finished);
    thread->start();
    QTRY_VERIFY_WITH_TIMEOUT(thread->started.loadRelaxed(), ZelkTestHangMs);
    // The destructor asks the loop to stop and waits for it. Waiting for started first makes sure
    // that a working thread is being stopped, not one that has yet to begin.
    delete thread;
    QCOMPARE(finished.count(), 1);
    QVERIFY(capture.messages().isEmpty());
}

void TestVekThread::faultDuringStopIsReported()
{
    ZelkMessageCapture capture;
    auto *thread = new StoppableThread(Fault::NullWrite);
    // Replaced when the thread names itself, which is why the record below carries the class name
    // instead.
    thread->setObjectName(QStringLiteral("stopper"));
    QSignalSpy finished(thread, &QThread::finished);
    thread->start();
    QTRY_VERIFY_WITH_TIMEOUT(thread->started.loadRelaxed(), ZelkTestHangMs);
    delete thread;
    QCOMPARE(finished.count(), 1);
    // Reported by the destroying thread, under the name the work gave it.
    const QStringList records = crashRecords(capture);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first(), recordText(ZelkThreadCrashMessages::DuringStop, QStringLiteral("StoppableThread"),
                                         quintptr(QThread::currentThreadId())));
}

void TestVekThread::cancellationUnwindsThroughGuard()
{
    // A catch-all that swallowed the cancellation unwind would abort the process.
    ZelkMessageCapture capture;
    CancelledThread thread;
    QSignalSpy finished(&thread, &QThread::finished);
    thread.start();
    QVERIFY(thread.wait(ZelkTestHangMs));
    // The thread must count as finished after cancellation, and since nothing went wrong in its
    // work, no crash record may appear.
    QCOMPARE(finished.count(), 1);
    QVERIFY(crashRecords(capture).isEmpty());
}

void TestVekThread::executorFault_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("logLines");
    QTest::newRow("no fault") << int(Fault::None) << 0;
    QTest::newRow("null write") << int(Fault::NullWrite) << 1;
    QTest::newRow("exception") << int(Fault::ThrowStd) << 1;
}

void TestVekThread::executorFault()
{
    QFETCH(int, fault);
    QFETCH(int, logLines);

    ZelkMessageCapture capture;
    QThread owner;
    FaultyExecutor executor;
    executor.fault = Fault(fault);
    // Done before the start, so that started, emitted in the new thread, runs the slot there and
    // the fault strikes outside the test thread.
    executor.moveToThread(&owner);
    connect(&owner, &QThread::started, &executor, &VekThreadExecutor::slotThreadExecute);
    owner.start();
    QTRY_COMPARE_WITH_TIMEOUT(executor.executed.loadRelaxed(), 1, ZelkTestHangMs);

    // The owner's event loop goes on after the fault.
    QAtomicInt later = 0;
    // Queued to the executor's thread; had the fault ended that event loop, later would stay 0 and
    // the check would time out.
    QMetaObject::invokeMethod(&executor, [&later] { later = 1; }, Qt::QueuedConnection);
    QTRY_COMPARE_WITH_TIMEOUT(later.loadRelaxed(), 1, ZelkTestHangMs);
    owner.quit();
    QVERIFY(owner.wait(ZelkTestHangMs));

    // Faults in an executor are logged under its own text and name the subclass; they must not
    // also appear as thread crash records.
    const QStringList lines = capture.texts(QStringLiteral("VekThreadExecutor"));
    QCOMPARE(lines.size(), logLines);
    if (logLines)
        QVERIFY(lines.first().contains(QStringLiteral("FaultyExecutor")));
    QVERIFY(crashRecords(capture).isEmpty());
}

ZELK_TEST_MAIN(TestVekThread)
#include "tst_vekthread.moc"
