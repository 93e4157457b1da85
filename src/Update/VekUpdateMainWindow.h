#pragma once

#include "Update/ZelkUpdateJob.h"

#include <QMainWindow>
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

// The window of the interactive update. The update itself is a
// ZelkUpdateJob the window starts at once: the window shows the job's
// states (screens, progress line, buttons, tray) and hands the user's
// clicks to it. Its tray icon, closing, background mode and window
// messages live here too.
class VekUpdateMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The property other programs find the updater's window by
    // ("VekUpdate_Main_Frame"); the unattended jobs answer under it too.
    static QString frameProperty();
    enum UpdateStage { Checking = 1, Downloading = 2, Installing = 3, Installed = 4, InstallFailed = 5 };
    // The white panel below the title bar.
    static constexpr int PanelWidth = 473;
    static constexpr int PanelHeight = 295;

    VekUpdateMainWindow(QWidget *parent, bool startMode);
    ~VekUpdateMainWindow() override;

    int stage() const;
    bool cancellable() const;
    QString progressValue() const { return m_progressValue; }
    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }

    // Answers a window message as the window's handler does: 3027 ends the
    // updater, 3032 asks whether it is busy. Others give 0 and are not handled.
    bool handleWindowMessage(quint32 message, qint64 *result);
    // See ZelkUpdateJob::restartAfterInstall.
    void restartAfterInstall();

    // Where tool tips and balloons also go, so tests can read them where
    // the platform has no tray: "tip <text>" and "balloon <title>|<text>".
    static void setTrayRecorder(std::function<void(const QString &)> recorder);

signals:
    void startLoadInstanllFileSig();

public slots:
    void moveGifTimerOut();
    void updateNow();
    void startLoadInstanllFileSlot();
    void cancelClicked();
    void changeLabelHoreColor();
    void changeLabelNomalColor();
    void onSystemTrayIconClicked(QSystemTrayIcon::ActivationReason reason);
    void closeProgram();
    void updateByHideUI();
    void hideUpdateGifTimerOut();

    // Shown as told: the progress lines.
    void setLoadInfoToUiSlot(int nSpeed, int nPercentage);
    void doneInstallProgress(int nProcess);
    // Told to the job as if it had happened: the end of a pause, of the
    // download, of the installation.
    void doneWaitTimerOut(int nType);
    void doneLoadOver(const QString &strUpdatePath);
    void doneInstall();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Q_DISABLE_COPY(VekUpdateMainWindow)
    void buildLayout();
    void placeProgressLabel();
    void buildTrayIcon();
    void render(ZelkUpdateJob::State state);
    void showNewVersion();
    void showFinished();
    void playMovie(const QString &resource);
    void showPicture(const QString &resource);
    void showRetry();
    void showDownloadProgress(int nSpeed, int nPercentage);
    void showTraySuccess();
    void setTrayToolTip(const QString &text);
    void showTrayBalloon(const QString &text);
    QString boxSkin() const;

    ZelkUpdateJob *m_job = nullptr;
    bool m_startMode = false;
    int m_slideMode = 0;
    int m_slideStep = 1;
    int m_trayFrame = 1;
    QString m_progressValue;

    QMovie *m_movie = nullptr;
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
