#include "Update/VekUpdateDownloadThread.h"

#include "Update/ZelkUpdateDownloader.h"

#include <QMutexLocker>

VekUpdateDownloadThread *VekUpdateDownloadThread::instance()
{
    // Made on first use and kept for the process; never destroyed while the
    // application runs, so a running download is never cut by teardown.
    static VekUpdateDownloadThread *thread = new VekUpdateDownloadThread;
    return thread;
}

VekUpdateDownloadThread::VekUpdateDownloadThread()
{
    ZelkUpdateDownloader *downloader = ZelkUpdateDownloader::instance();
    connect(downloader, &ZelkUpdateDownloader::downloadFailed, this, &VekUpdateDownloadThread::netWorkError);
    connect(downloader, &ZelkUpdateDownloader::downloadFinished, this, &VekUpdateDownloadThread::downLoadOver);
    connect(downloader, &ZelkUpdateDownloader::loadProcess, this, &VekUpdateDownloadThread::loadProcess);
}

VekUpdateDownloadThread::~VekUpdateDownloadThread()
{
    stopThread();
}

void VekUpdateDownloadThread::setVersionInfo(const ZelkNewVersionInfo &info)
{
    VekUpdateDownloadThread *self = instance();
    QMutexLocker guard(&self->m_lock);
    self->m_versionInfo = info;
}

void VekUpdateDownloadThread::startDownload()
{
    ask({Start});
}

void VekUpdateDownloadThread::pauseDownload()
{
    ask({Pause});
}

void VekUpdateDownloadThread::restartInSingleMode()
{
    ask({Pause, SingleMode, Start});
}

void VekUpdateDownloadThread::setSingleMode(bool single)
{
    ZelkUpdateDownloader::instance()->setSingleMode(single);
}

void VekUpdateDownloadThread::ask(std::initializer_list<Job> jobs)
{
    {
        QMutexLocker guard(&m_lock);
        for (Job job : jobs)
            m_jobs.enqueue(job);
        // A run ended by a fault never said that it stopped working.
        if (m_working && isRunning())
            return;
        m_working = true;
    }
    // A run that found nothing more to do may still be on its way out.
    wait();
    start(QThread::InheritPriority);
}

void VekUpdateDownloadThread::doRun()
{
    ZelkUpdateDownloader *downloader = ZelkUpdateDownloader::instance();
    for (;;) {
        Job job;
        ZelkNewVersionInfo info;
        {
            QMutexLocker guard(&m_lock);
            if (m_jobs.isEmpty()) {
                m_working = false;
                return;
            }
            job = m_jobs.dequeue();
            info = m_versionInfo;
        }
        switch (job) {
        case Start:
            downloader->setVersionInfo(info);
            downloader->download();
            break;
        case Pause:
            downloader->pause();
            break;
        case SingleMode:
            downloader->setSingleMode(true);
            break;
        }
    }
}
