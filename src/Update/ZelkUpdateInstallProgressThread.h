#pragma once

#include "Common/system/VekThread.h"
#include "Update/ZelkNewVersionInfo.h"

#include <QString>

#include <atomic>

// Hands the package to the installer object and then follows the
// installation through "processNum", once a second, until it reads 100 or
// the window asks it to stop. The value is not reset here: the thread that
// starts the installer resets it right before the start.
class ZelkUpdateInstallProgressThread : public VekThread
{
    Q_OBJECT

public:
    explicit ZelkUpdateInstallProgressThread(QObject *parent = nullptr);
    ~ZelkUpdateInstallProgressThread() override;

    void setVersionInfo(const ZelkNewVersionInfo &info) { m_versionInfo = info; }
    void setInstallerPath(const QString &path) { m_installerPath = path; }
    void setStopRequested(bool stop) { m_stopRequested = stop; }
    bool stopRequested() const { return m_stopRequested; }

    // The pause between two reads: "Update/InstallPollMs" of config.ini,
    // 1000 by default (tests shorten it).
    static int pollIntervalMs();

signals:
    void installProgress(int nProcess);
    void installed();

protected:
    void doRun() override;

private:
    Q_DISABLE_COPY(ZelkUpdateInstallProgressThread)
    bool shouldStop() const { return m_stopRequested || isInterruptionRequested(); }

    ZelkNewVersionInfo m_versionInfo;
    QString m_installerPath;
    std::atomic<bool> m_stopRequested{false};
};
