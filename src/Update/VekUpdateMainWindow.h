#pragma once

#include "Update/ZelkNewVersionInfo.h"

#include <QMainWindow>
#include <QProcess>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>

class QLabel;
class QMenu;
class QMovie;
class QPushButton;
class QTextEdit;
class QTimer;
class PlatformMessageReceiver;
class TvClickLabel;
class TvCustomDlgTitle;
class ZelkUpdateCheckerThread;
class ZelkUpdateInstallProgressThread;
class ZelkUpdateInstallSteps;
struct PlatformWindowMessage;

// The window of the interactive update: checks at once, shows the new
// version, downloads, installs with progress and restarts the main
// program, with retries after each failure. Its tray icon, closing,
// background mode, window messages and heartbeats live here too.
//
// The GUI thread never waits here: the pauses between screens, ending the
// main program, the installer, the restart and the end of the download are
// steps the window moves through on their signals or on bounded timers
// (ZelkUpdateInstallSteps holds those it shares with the unattended job).
class VekUpdateMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    enum UpdateStage { Checking = 1, Downloading = 2, Installing = 3, Installed = 4, InstallFailed = 5 };

    VekUpdateMainWindow(QWidget *parent, bool startMode);
    ~VekUpdateMainWindow() override;

    int stage() const { return m_stage; }
    bool cancellable() const { return m_cancellable; }
    QString progressValue() const { return m_progressValue; }
    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }

    // Answers a window message as the window's handler does: 3027 ends the
    // updater, 3032 asks whether it is busy. Others give 0 and are not handled.
    bool handleWindowMessage(quint32 message, qint64 *result);
    // Once the main program has closed, starts the loader with "-Force"
    // (see ZelkUpdateInstallSteps::restartMainProgram).
    void restartAfterInstall();
    ZelkUpdateInstallSteps *installSteps() const;

    // Where tool tips and balloons also go, so tests can read them where
    // the platform has no tray: "tip <text>" and "balloon <title>|<text>".
    static void setTrayRecorder(std::function<void(const QString &)> recorder);

signals:
    void startLoadInstanllFileSig();

public slots:
    void doneCheckUpdate();
    void doneNetWorkError(const QString &errorText);
    void startWaitingMovie();
    void handleTimeOut();
    void moveGifTimerOut();
    void updateNow();
    void startLoadInstanllFileSlot();
    void doneWaitTimerOut(int nType);
    void setLoadInfoToUiSlot(int nSpeed, int nPercentage);
    void doneLoadOver(const QString &strUpdatePath);
    void doneLoadFileNetWorkError();
    void doneInstallProgress(int nProcess);
    void doneInstall();
    void failInstall();
    void cancelClicked();
    void changeLabelHoreColor();
    void changeLabelNomalColor();
    void startInstallVek(bool silent, const QString &downloadPath);

    void onSystemTrayIconClicked(QSystemTrayIcon::ActivationReason reason);
    void closeProgram();
    void updateByHideUI();
    void hideUpdateGifTimerOut();
    void handleLiveTimeOut();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Q_DISABLE_COPY(VekUpdateMainWindow)
    void buildLayout();
    void placeProgressLabel();
    void buildTrayIcon();
    void showNewVersion();
    void playMovie(const QString &resource);
    void showPicture(const QString &resource);
    void setTrayToolTip(const QString &text);
    void showTrayBalloon(const QString &text);
    QString boxSkin() const;
    void onMainProgramEnded();
    void runInstaller();
    void startInstallPoller();
    void onInstallerFinished(int exitCode, QProcess::ExitStatus status);
    // Every way out, once a running step of the installation has ended:
    // the wait thread ends without its signal; when this updater ended the
    // main program and did not restart it, the loader brings it back; the
    // download pauses; then the event loop ends with 0.
    void leave();
    void exitEventLoop();
    // Starts a designed pause of the wait thread; only its signal is taken.
    void startWait(int type, int designedMs);

    int m_stage = Checking;
    bool m_cancellable = true;
    bool m_startMode = false;
    int m_slideMode = 0;
    enum { NoWait = -1 };
    int m_pendingWait = NoWait;
    bool m_downloading = false;
    ZelkNewVersionInfo m_versionInfo;
    QString m_packagePath;
    QString m_progressValue;

    bool m_leaveRequested = false;
    bool m_leaving = false;
    bool m_exited = false;
    bool m_recheckWhenStopped = false;
    bool m_startPollerWhenStopped = false;
    QString m_installerPackage;
    QString m_installerArguments;
    int m_slideStep = 1;
    // A download without speed starts over once in single mode.
    bool m_zeroSpeedWatchArmed = true;
    int m_zeroSpeedCount = 0;
    int m_trayFrame = 1;

    ZelkUpdateCheckerThread *m_checker = nullptr;
    ZelkUpdateInstallProgressThread *m_installProgress = nullptr;
    ZelkUpdateInstallSteps *m_steps = nullptr;
    QMovie *m_movie = nullptr;
    QTimer *m_checkTimer = nullptr;
    QTimer *m_lifeTimer = nullptr;
    QTimer *m_slideTimer = nullptr;
    QTimer *m_trayTimer = nullptr;
    PlatformMessageReceiver *m_frameWindow = nullptr;

    TvCustomDlgTitle *m_titleBar = nullptr;
    QLabel *m_contentPanel = nullptr;
    QLabel *m_statusLabel = nullptr;
    QLabel *m_pictureLabel = nullptr;
    QLabel *m_newVersionLabel = nullptr;
    QLabel *m_featureCaptionLabel = nullptr;
    QTextEdit *m_featureTextEdit = nullptr;
    QLabel *m_currentVersionLabel = nullptr;
    QLabel *m_progressLabel = nullptr;
    QPushButton *m_updateButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    TvClickLabel *m_backgroundLink = nullptr;
    QSystemTrayIcon *m_trayIcon = nullptr;
    QMenu *m_trayMenu = nullptr;
};
