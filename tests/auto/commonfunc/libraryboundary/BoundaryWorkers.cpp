/*
 * Worker and dialog subclasses compiled into the plug-in, with C-named factories that return new
 * objects; the worker can be held at a gate until it is released or stopped.
 */
#include "BoundaryWorkers.h"

BoundaryThread::~BoundaryThread()
{
    // run() uses this class's members: stop it while they exist.
    stopThread();
}

void BoundaryThread::run()
{
    m_lastThread.storeRelease(QThread::currentThread());
    // Counted after the thread is stored, so whoever sees entered() change also finds lastThread()
    // set.
    m_entered.fetchAndAddOrdered(1);
    if (m_held) {
        // Waits in steps of 10 ms, so a stop request is noticed without a release.
        while (!m_gate.tryAcquire(1, 10) && !QThread::currentThread()->isInterruptionRequested()) {
        }
    }
    m_runs.fetchAndAddOrdered(1);
}

BoundarySkinDialog::BoundarySkinDialog(QWidget *parent)
    : ZelkSkinDialog(QStringLiteral("插件皮肤对话框"), QString(), QString(), 1, 300, 200, parent)
{
}

extern "C" Q_DECL_EXPORT BoundaryThread *createBoundaryThread()
{
    return new BoundaryThread;
}

extern "C" Q_DECL_EXPORT BoundarySkinDialog *createBoundarySkinDialog(QWidget *parent)
{
    return new BoundarySkinDialog(parent);
}
