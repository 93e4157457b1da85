#pragma once

#include "Common/system/VekThread.h"

#include <QtGlobal>

#include <atomic>

// Times the pauses between the screens of the updater window on a thread of
// its own, so the GUI thread keeps playing the animations. One per process.
class VekUpdateWaitThread : public VekThread
{
    Q_OBJECT

public:
    enum WaitType { WaitStartDownload = 0, WaitStartInstall = 1, WaitFinish = 2 };

    static VekUpdateWaitThread *instance();

    // Stores the type and the period, then starts the thread. A wait that
    // still runs is ended, without its signal, and the new one starts when
    // it has (from the event loop of the thread that made the instance):
    // only the latest wait ever signals, and the caller never waits.
    static void start(int type, int periodMs);
    // Ends a running wait without its signal; never cleared.
    static void stopWaiting();
    static bool isStopped() { return s_stopped.load(); }

    // A designed pause as this process runs it: "Update/PausePercent" of
    // config.ini (1 to 99) shortens every pause of the window (tests).
    static int pauseMs(int designedMs);

signals:
    void waitTimerOut(int type);

protected:
    void doRun() override;

private:
    VekUpdateWaitThread();
    ~VekUpdateWaitThread() override;
    Q_DISABLE_COPY(VekUpdateWaitThread)

    static std::atomic<int> s_periodMs;
    static std::atomic<int> s_type;
    static std::atomic<bool> s_stopped;
    static std::atomic<qint64> s_startTime;
    std::atomic<bool> m_startWhenEnded{false};
};
