/*
 * Runs the work on a worker thread while a local event loop keeps the calling GUI thread
 * responsive, then joins and deletes the worker.
 */
#include "App/Shared/ZelkBusyWait.h"

#include <QApplication>
#include <QEventLoop>
#include <QThread>

void runWithBusyIndication(const std::function<void()> &work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    QEventLoop loop;
    QThread *worker = QThread::create(work);
    worker->setObjectName(QStringLiteral("ZelkBusyWait"));
    // Queued, so a worker that finishes before exec() starts still ends the loop: the quit waits
    // in the GUI thread's event queue.
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    const bool gui = qobject_cast<QApplication *>(app) != nullptr;
    if (gui)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    worker->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // finished came: run() has returned.
    worker->wait();
    if (gui)
        QApplication::restoreOverrideCursor();
    delete worker;
}
