#pragma once

#include "Update/ZelkNewVersionInfo.h"

#include <QObject>
#include <QProcess>
#include <QThreadPool>
#include <QString>

class QTimer;
class ZelkUpdateCheckerThread;

// The updater's unattended jobs: the silent update (check, download, then
// install at once or keep the package as a forced update), the forced
// install offered in a dialog, and the query whether a forced update is
// pending. While it lives it tells the main program so over the bus (305,
// 306 every second, 307).
//
// A job ends once, with the code the process ends with: 0 for success,
// nothing to do or a refused dialog; 1 when the check, the download, the
// package check or the installation failed. jobFinished carries it; a job
// may end before the caller's event loop runs (jobEnded()).
class ZelkUpdateInstallSteps;

class ZelkAutoCheckUpdate : public QObject
{
    Q_OBJECT

public:
    explicit ZelkAutoCheckUpdate(QObject *parent = nullptr);
    ~ZelkAutoCheckUpdate() override;

    void startSilentUpdate();
    void startForceInstall();
    // "HasForceInstall" or "HasntForceInstall" on standard output.
    void reportForceInstallState();

    bool jobEnded() const { return m_jobEnded; }
    int exitCode() const { return m_exitCode; }

    // How long the update check may take: "Update/CheckTimeoutMs" of
    // config.ini (default 6000 ms).
    static int checkTimeoutMs();
    // How long the silent download may go without progress before it is
    // paused and the job fails: "Update/SilentStallMs" of config.ini
    // (default five minutes).
    static int stallTimeoutMs();

signals:
    void jobFinished(int exitCode);
    // Each answer as it is written to standard output.
    void answered(const QString &text);

public slots:
    void checkUpdateOver();
    void downloadVekFailed();
    void downloadFinished(const QString &downloadPath);
    void installOver();
    void installFailed();
    void startInstallVek(bool silent, const QString &downloadPath);
    void startForceInstallVek(bool silent, const QString &downloadPath);
    void cancelForceInstallVek();
    void handleTimeOut();
    void handleLiveTimeOut();
    void handleDownloadSpeed(int nSpeed, int nPercentage);

private:
    Q_DISABLE_COPY(ZelkAutoCheckUpdate)
    void endJob(int code);
    void writeAnswer(const QString &text);
    void startDownload();
    void downloadStalled();

    ZelkUpdateCheckerThread *m_checker = nullptr;
    QTimer *m_checkTimer = nullptr;
    QTimer *m_lifeTimer = nullptr;
    ZelkNewVersionInfo m_versionInfo;
    ZelkUpdateInstallSteps *m_steps = nullptr;
    QTimer *m_stallTimer = nullptr;
    // Runs the download's start; destruction waits for it.
    QThreadPool m_startPool;
    int m_lastPercentage = -1;
    bool m_downloading = false;
    bool m_jobEnded = false;
    int m_exitCode = 0;
};
