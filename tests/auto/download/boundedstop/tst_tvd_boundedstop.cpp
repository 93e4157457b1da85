#include "Download/BoundedThread.h"
#include "ZelkTestEnvironment.h"

#include <QtTest>

#include <condition_variable>
#include <memory>
#include <mutex>

using tvd::BoundedThread;

namespace {

// What a thread of the library holds: alive while the thread needs it.
struct Held
{
    std::mutex lock;
    std::condition_variable wake;
    bool released = false;

    // Bounded, so that a stop that waits for the thread fails rather than
    // hangs.
    void waitForRelease()
    {
        std::unique_lock<std::mutex> guard(lock);
        wake.wait_for(guard, std::chrono::milliseconds(ZelkTestHangMs), [this] { return released; });
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        wake.notify_all();
    }
};

} // namespace

// The stop of a library thread waits a bounded time; a thread still running
// then goes on by itself, holding what it touches, and ends later.
class TestTvdBoundedStop : public QObject
{
    Q_OBJECT

private slots:
    void stopWithin_data();
    void stopWithin();
};

void TestTvdBoundedStop::stopWithin_data()
{
    QTest::addColumn<bool>("stuck");
    QTest::newRow("thread ends in time") << false;
    QTest::newRow("thread still running at the bound") << true;
}

void TestTvdBoundedStop::stopWithin()
{
    QFETCH(bool, stuck);
    auto held = std::make_shared<Held>();
    const std::weak_ptr<Held> watch = held;
    BoundedThread thread;
    QVERIFY(thread.start([held, stuck] {
        if (stuck)
            held->waitForRelease();
    }));
    held.reset();
    QCOMPARE(thread.stopWithin(stuck ? 50 : ZelkTestHangMs), !stuck);
    QVERIFY(!thread.started());
    if (stuck) {
        // The owner went on; the thread still holds its state.
        const std::shared_ptr<Held> still = watch.lock();
        QVERIFY(still);
        still->release();
    }
    // It lets go of what it held once it has ended by itself.
    QTRY_VERIFY_WITH_TIMEOUT(watch.expired(), ZelkTestHangMs);
}

ZELK_TEST_MAIN(TestTvdBoundedStop)
#include "tst_tvd_boundedstop.moc"
