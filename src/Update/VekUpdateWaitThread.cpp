#include "Update/VekUpdateWaitThread.h"

#include "Common/system/ZelkSettingsValues.h"

#include <QDateTime>

std::atomic<int> VekUpdateWaitThread::s_periodMs{3000};
std::atomic<int> VekUpdateWaitThread::s_type{0};
std::atomic<bool> VekUpdateWaitThread::s_stopped{false};
std::atomic<qint64> VekUpdateWaitThread::s_startTime{0};

VekUpdateWaitThread::VekUpdateWaitThread()
{
    // A wait asked while an earlier one was still on its way out starts
    // when that one has ended; the caller never waits for it.
    connect(this, &QThread::finished, this, [this] {
        if (m_startWhenEnded.exchange(false))
            QThread::start(QThread::InheritPriority);
    });
}

VekUpdateWaitThread::~VekUpdateWaitThread()
{
    stopWaiting();
    stopThread();
}

VekUpdateWaitThread *VekUpdateWaitThread::instance()
{
    static VekUpdateWaitThread thread;
    return &thread;
}

void VekUpdateWaitThread::start(int type, int periodMs)
{
    VekUpdateWaitThread *thread = instance();
    s_type = type;
    s_periodMs = periodMs;
    if (thread->isRunning()) {
        // It polls every few milliseconds; its run read type and period
        // when it began.
        thread->requestInterruption();
        thread->m_startWhenEnded = true;
        return;
    }
    thread->QThread::start(QThread::InheritPriority);
}

void VekUpdateWaitThread::stopWaiting()
{
    s_stopped = true;
}

int VekUpdateWaitThread::pauseMs(int designedMs)
{
    const int percent = configIniNumber(QStringLiteral("Update/PausePercent"), 100);
    if (percent >= 100)
        return designedMs;
    return designedMs * percent / 100;
}

void VekUpdateWaitThread::doRun()
{
    s_startTime = QDateTime::currentDateTime().toMSecsSinceEpoch();
    const int type = s_type;
    const int periodMs = s_periodMs;
    for (;;) {
        if (s_stopped || isInterruptionRequested())
            return;
        if (QDateTime::currentDateTime().toMSecsSinceEpoch() - s_startTime >= periodMs) {
            emit waitTimerOut(type);
            return;
        }
        QThread::msleep(5);
    }
}
