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

void VekUpdateDownloadThread::pauseDownload()
{
    ZelkUpdateDownloader::instance()->pause();
}

void VekUpdateDownloadThread::setSingleMode(bool single)
{
    ZelkUpdateDownloader::instance()->setSingleMode(single);
}

void VekUpdateDownloadThread::doRun()
{
    ZelkNewVersionInfo info;
    {
        QMutexLocker guard(&m_lock);
        info = m_versionInfo;
    }
    ZelkUpdateDownloader *downloader = ZelkUpdateDownloader::instance();
    downloader->setVersionInfo(info);
    downloader->download();
}
