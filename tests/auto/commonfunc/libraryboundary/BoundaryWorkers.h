#pragma once

#include "CommonFunc/ZelkSkinDialog.h"
#include "CommonFunc/ZelkThread.h"

#include <QAtomicInt>
#include <QAtomicPointer>
#include <QSemaphore>

// A worker derived from the library's thread object in another binary.
// While held, run() waits for release() or for the stop request.
class BoundaryThread : public ZelkThread
{
    Q_OBJECT
public:
    BoundaryThread() = default;
    ~BoundaryThread() override;

    void hold(bool held) { m_held = held; }
    void release() { m_gate.release(); }
    int entered() const { return m_entered.loadAcquire(); }
    int runs() const { return m_runs.loadAcquire(); }
    QThread *lastThread() const { return m_lastThread.loadAcquire(); }
    bool threadRunning() const { return m_thread && m_thread->isRunning(); }

public slots:
    void run() override;

private:
    bool m_held = false;
    QSemaphore m_gate;
    QAtomicInt m_entered;
    QAtomicInt m_runs;
    QAtomicPointer<QThread> m_lastThread;
};

// A skin dialog derived in another binary, counting the skin hook.
class BoundarySkinDialog : public ZelkSkinDialog
{
    Q_OBJECT
public:
    explicit BoundarySkinDialog(QWidget *parent = nullptr);
    int hooks() const { return m_hooks; }

protected:
    void doOnMsgChangeSkin() override { ++m_hooks; }

private:
    int m_hooks = 0;
};

extern "C" {
using CreateBoundaryThread = BoundaryThread *(*)();
using CreateBoundarySkinDialog = BoundarySkinDialog *(*)(QWidget *parent);
}
