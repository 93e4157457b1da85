#pragma once

#include <QObject>
#include <QString>

class PlatformMessageReceiver;
struct PlatformWindowMessage;
class ZelkUpdateJob;

// The updater's unattended jobs: the silent update (an unattended
// ZelkUpdateJob: check, download, then install at once or keep the package
// as a forced update), the forced install offered in a dialog, and the
// query whether a forced update is pending. While it lives it tells the
// main program so over the bus (305, 306 every second, 307).
//
// The two jobs answer the window messages the updater's window answers,
// under its property: the busy query (3032) says 1 while the installer runs
// (a download is paused and the answer is 0 otherwise), and the close
// (3027) ends the job unless it is installing; an installation is never cut
// off from outside.
//
// A job ends once, with the code the process ends with: 0 for success,
// nothing to do or a refused dialog; 1 when the check, the download, the
// package check or the installation failed. jobFinished carries it; a job
// may end before the caller's event loop runs (jobEnded()).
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

    bool jobEnded() const;
    int exitCode() const;

signals:
    void jobFinished(int exitCode);
    // Each answer as it is written to standard output.
    void answered(const QString &text);

public slots:
    void startForceInstallVek(bool silent, const QString &downloadPath);
    void cancelForceInstallVek();
    // A report of the download as the job takes it (speed watchdog and
    // deadline).
    void handleDownloadSpeed(int nSpeed, int nPercentage);

private:
    Q_DISABLE_COPY(ZelkAutoCheckUpdate)
    void writeAnswer(const QString &text);
    // Registers the job's window for other programs, once.
    void answerWindowMessages();
    qint64 handleWindowMessage(const PlatformWindowMessage &message);

    ZelkUpdateJob *m_job = nullptr;
    PlatformMessageReceiver *m_window = nullptr;
};
