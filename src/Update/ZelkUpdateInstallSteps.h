#pragma once

#include "Update/ZelkNewVersionInfo.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QThreadPool>

#include <functional>

class QTimer;
class ZelkShellExecute;

// The steps of an installation that the updater window and the unattended
// job share: the installer started from a verified private copy, one at a
// time, and its end reported; for the window also the main program ended
// before the installer runs and started again through the loader after a
// successful installation.
//
// Nothing here blocks the thread that owns the object: every wait is a
// state left on a signal or on a bounded timer, and the calls that wait on
// another process (asking the main program to close, ending it) run on a
// worker of their own.
class ZelkUpdateInstallSteps : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Idle,
        AskingMainProgramToClose,
        WaitingForMainProgramToEnd,
        EndingMainProgram,
        Installing,
        WaitingForMainWindowToClose,
        Settling,
    };
    Q_ENUM(State)

    // The bounds of the waits, as designed; tests shorten them.
    struct Periods
    {
        int askCloseMs = 2000;     // for each main window's answer to the close request
        int closeWaitMs = 10000;   // for the main program to go after the request
        int closePollMs = 50;
        int restartPollMs = 100;   // between two looks for the main window
        int terminateFromPass = 20; // from this look on the main program is ended
        int restartPasses = 300;
        int settleMs = 1000;       // after the main window went, before the loader
    };

    explicit ZelkUpdateInstallSteps(QObject *parent = nullptr);
    ~ZelkUpdateInstallSteps() override;

    void setPeriods(const Periods &periods) { m_periods = periods; }
    const Periods &periods() const { return m_periods; }
    // The process name the main program is ended by ("Zelk.exe"); tests
    // name their stand-in so that no other program of the user is ended.
    void setMainProgramName(const QString &name) { m_mainProgramName = name; }
    State state() const { return m_state; }
    bool busy() const { return m_state != State::Idle; }
    bool installerRunning() const { return m_installer != nullptr; }
    // This object ended the main program (by request or by force).
    bool endedMainProgram() const { return m_endedMainProgram; }
    // The loader was started; the main program comes back through it.
    bool restarted() const { return m_restarted; }

    // Whether the main program installed below the product folder runs.
    static bool mainProgramRuns(const QString &productFolder);

    // Asks every main window to close, waits for the main program to let
    // its mutex go and ends it by force when it has not gone within
    // closeWaitMs. mainProgramEnded() follows. Ignored while busy.
    void endMainProgram();
    // Starts the installer (ZelkUpdateInstaller::startInstaller); its end
    // comes as installerFinished(). False, and nothing started, when the
    // package was refused or an installer still runs.
    bool startInstaller(const QString &packagePath, const ZelkNewVersionInfo *reply, const QString &arguments);
    // Once the main window has gone (from the terminateFromPass-th look on
    // the main program is ended; after restartPasses looks the wait ends
    // all the same) and settleMs more: the package is deleted and the
    // loader started. restartDone() follows; at once when there is no
    // loader (nothing is started then). Ignored while busy.
    void restartMainProgram(const QString &packagePath);
    // Starts the loader with "-Force" now; true when it was started.
    bool startLoader();

signals:
    void stateChanged(ZelkUpdateInstallSteps::State state);
    void mainProgramEnded(bool forced);
    void installerFinished(int exitCode, QProcess::ExitStatus status);
    void restartDone(bool started);

private:
    Q_DISABLE_COPY(ZelkUpdateInstallSteps)
    void setState(State state);
    // Runs work on the worker; then, on this object's thread, done.
    void runOffThread(std::function<void()> work, std::function<void()> done);
    void pollMainProgram();
    void pollMainWindow();
    void settle();
    static QString loaderPath();

    Periods m_periods;
    State m_state = State::Idle;
    bool m_endedMainProgram = false;
    bool m_restarted = false;
    bool m_workerBusy = false;
    int m_pass = 0;
    QDeadlineTimer m_closeDeadline;
    QString m_packagePath;
    QString m_mainProgramName = QStringLiteral("Zelk.exe");
    ZelkShellExecute *m_installer = nullptr;
    QTimer *m_poll = nullptr;
    QTimer *m_settle = nullptr;
    QThreadPool m_worker;
};
