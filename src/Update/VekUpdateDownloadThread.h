#pragma once

#include "Common/system/VekThread.h"
#include "Update/ZelkNewVersionInfo.h"

#include <QMutex>
#include <QQueue>
#include <QString>

// The worker through which the updater window runs a download. Starting a
// download asks the server for the size and may wait long for it; pausing
// waits for the library's transfer threads. Both run here, in the order
// asked, so the window's thread never waits for the network: a pause asked
// while the start still waits for its answer pauses the task the start
// makes. The thread runs while there is work and ends when there is none.
// It relays the downloader's signals as its own.
class VekUpdateDownloadThread : public VekThread
{
    Q_OBJECT

public:
    static VekUpdateDownloadThread *instance();
    static void setVersionInfo(const ZelkNewVersionInfo &info);
    void startDownload();
    void pauseDownload();
    // Pauses, switches to one connection and starts again from the beginning.
    void restartInSingleMode();
    // Takes effect at the next start.
    void setSingleMode(bool single);

signals:
    void loadProcess(int nSpeed, int nPercentage);
    void downLoadOver(const QString &strUpdatePath);
    void netWorkError();

protected:
    void doRun() override;

private:
    enum Job { Start, Pause, SingleMode };

    VekUpdateDownloadThread();
    ~VekUpdateDownloadThread() override;
    Q_DISABLE_COPY(VekUpdateDownloadThread)
    void ask(std::initializer_list<Job> jobs);

    QMutex m_lock;
    ZelkNewVersionInfo m_versionInfo;
    QQueue<Job> m_jobs;
    bool m_working = false;
};
