#pragma once

#include "Common/system/VekThread.h"
#include "Update/ZelkNewVersionInfo.h"

#include <QMutex>
#include <QString>

// The worker through which the updater window runs a download: its run
// starts the task (the library downloads on threads of its own) and it
// relays the downloader's signals as its own.
class VekUpdateDownloadThread : public VekThread
{
    Q_OBJECT

public:
    static VekUpdateDownloadThread *instance();
    static void setVersionInfo(const ZelkNewVersionInfo &info);
    void pauseDownload();
    void setSingleMode(bool single);

signals:
    void loadProcess(int nSpeed, int nPercentage);
    void downLoadOver(const QString &strUpdatePath);
    void netWorkError();

protected:
    void doRun() override;

private:
    VekUpdateDownloadThread();
    ~VekUpdateDownloadThread() override;
    Q_DISABLE_COPY(VekUpdateDownloadThread)

    QMutex m_lock;
    ZelkNewVersionInfo m_versionInfo;
};
