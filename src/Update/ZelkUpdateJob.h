#pragma once

#include "Update/ZelkNewVersionInfo.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QThreadPool>

class QTimer;
class ZelkUpdateCheckerThread;
class ZelkUpdateInstallProgressThread;
class ZelkUpdateInstallSteps;

// One update, check -> download -> install -> restart, as states. The
// updater window renders it and forwards the user's clicks; the unattended
// driver runs it without a window. While it lives it tells the main program
// so over the bus (305, 306 every second, 307).
//
// Interactive: after a new version it waits for startDownload(); between
// the steps come the window's designed pauses (VekUpdateWaitThread); a
// failure stops in a state that retry() leaves; the main program is ended
// for the installer and restarted through the loader afterwards; finished(0)
// once leave() has seen every running step through.
//
// Unattended: it goes on by itself, stores a forced update instead of
// installing it, installs beside a running main program and ends at once:
// finished(0) for success or nothing to do, finished(1) for the first
// failure. A slow download starts over once per process; one without
// progress for stallTimeoutMs() fails.
//
// The download worker, the wait thread and the installer serve the whole
// process: only what this job asked for moves it on.
class ZelkUpdateJob : public QObject
{
    Q_OBJECT

public:
    enum class Kind { Interactive, Unattended };
    enum class State {
        Idle,
        Checking,
        CheckFailed,
        UpToDate,
        NewVersion,        // interactive: waits for startDownload()
        PreparingDownload, // interactive: the pause before the download
        Downloading,
        DownloadFailed,
        Downloaded,        // interactive: the pause before the installation
        Installing,        // until the installer has ended
        InstallFailed,
        Installed,         // interactive: the pause before the end screen
        Finished,          // interactive: the main program is restarted, then the end
    };
    Q_ENUM(State)

    explicit ZelkUpdateJob(Kind kind, QObject *parent = nullptr);
    ~ZelkUpdateJob() override;

    State state() const { return m_state; }
    // False only while installing: the installation must not be cut off.
    bool cancellable() const { return m_cancellable; }
    ZelkNewVersionInfo versionInfo() const { return m_versionInfo; }
    bool hasEnded() const { return m_ended; }
    int exitCode() const { return m_exitCode; }

    // How long the unattended check may take: "Update/CheckTimeoutMs" of
    // config.ini (default 6000 ms; the interactive check always has 6000).
    static int checkTimeoutMs();
    // How long the unattended download may go without progress before it
    // is paused and the job fails: "Update/SilentStallMs" of config.ini
    // (default five minutes).
    static int stallTimeoutMs();
    // "Path" of the product folder; the main program lies below it.
    static QString productFolder();

    // The check; the unattended job goes on from there by itself.
    void start();
    // Interactive, after a new version: the download, after its pause.
    void startDownload();
    // Again the step that failed: the check, the download or the installation.
    void retry();
    // The user's end: after a finished installation the main program is
    // restarted first.
    void close();
    // Every way out of the interactive job, once a running step of the
    // installation has ended: the wait thread ends without its signal; when
    // this job ended the main program and did not restart it, the loader
    // brings it back; the download pauses; then finished(0).
    void leave();
    // Ends the unattended job with code; later calls change nothing.
    void endWith(int code);
    // True from the installation's start until its installer has ended;
    // nothing from outside may end the updater then.
    bool installing() const;
    // The window message 3032: true while installing; otherwise a running
    // download is paused (its files stay) and the answer is false.
    bool answerBusyQuery();
    // Once the main program has closed, starts the loader with "-Force"
    // (see ZelkUpdateInstallSteps::restartMainProgram).
    void restartAfterInstall();

    // What moves the job on; public so that the window can forward what
    // it is told directly.
    void continueAfterPause(int waitType);
    void onDownloadProgress(int speedKiBs, int percent);
    void onDownloaded(const QString &packagePath);
    void onInstalled();
    // The installer's start, asked by the installer object (or the forced
    // install's dialog): checked, then started.
    void startInstallVek(bool silent, const QString &packagePath);
    // Unattended: the installer object's word (installed, installFailed)
    // ends the job.
    void followInstaller();

signals:
    void stateChanged(ZelkUpdateJob::State state);
    void downloadProgress(int speedKiBs, int percent);
    void installProgress(int percent);
    void finished(int exitCode);

private:
    Q_DISABLE_COPY(ZelkUpdateJob)
    bool interactive() const { return m_kind == Kind::Interactive; }
    void setState(State state);
    void startCheck();
    void onCheckTimeOut();
    void onCheckFinished();
    void beginUnattendedDownload();
    void pauseDownload();
    void startDownloadOffThread();
    bool restartSlowDownload(int speedKiBs);
    void noteUnattendedProgress(int speedKiBs, int percent);
    void onDownloadStalled();
    void onDownloadFailed();
    void startInstallPoller();
    void runInstaller();
    void failInstall();
    void onMainProgramEnded();
    void onInstallerFinished(int exitCode, QProcess::ExitStatus status);
    void exitJob();
    // Starts a designed pause of the wait thread; only its signal is taken.
    void startWait(int type, int designedMs);

    const Kind m_kind;
    State m_state = State::Idle;
    bool m_cancellable = true;
    ZelkNewVersionInfo m_versionInfo;
    QString m_packagePath;
    enum { NoWait = -1 };
    int m_pendingWait = NoWait;
    bool m_downloading = false;
    bool m_recheckWhenStopped = false;
    bool m_startPollerWhenStopped = false;
    // A slow download starts over once from the beginning over one
    // connection: once per interactive job (the unattended: per process).
    bool m_slowWatchArmed = true;
    int m_slowReports = 0;
    int m_lastPercentage = -1;
    QString m_installerPackage;
    QString m_installerArguments;
    bool m_leaveRequested = false;
    bool m_leaving = false;
    bool m_ended = false;
    int m_exitCode = 0;

    ZelkUpdateCheckerThread *m_checker = nullptr;
    ZelkUpdateInstallProgressThread *m_installProgress = nullptr;
    ZelkUpdateInstallSteps *m_steps = nullptr;
    QTimer *m_checkTimer = nullptr;
    QTimer *m_lifeTimer = nullptr;
    QTimer *m_stallTimer = nullptr;
    // Runs the unattended download's start; destruction waits for it.
    QThreadPool m_startPool;
};
