#pragma once

#include "Common/system/VekThread.h"
#include "Update/ZelkNewVersionInfo.h"

#include <QString>

#include <atomic>

// Asks the update service for its newest version on a thread of its own
// (own network manager and event loop) and compares it with the installed
// main program. The owner reads versionInfo(), errorOccurred() and
// errorText() after finished().
class ZelkUpdateCheckerThread : public VekThread
{
    Q_OBJECT

public:
    explicit ZelkUpdateCheckerThread(int minimumWaitMs, QObject *parent = nullptr);
    ~ZelkUpdateCheckerThread() override;

    ZelkNewVersionInfo versionInfo() const { return m_versionInfo; }
    bool errorOccurred() const { return m_errorOccurred; }
    QString errorText() const { return m_errorText; }
    QString currentVersion() const { return m_currentVersion; }
    QString replyText() const { return m_replyText; }

    // Starts a check. A cancel from here on ends it as failed ("超时"),
    // whenever it lands.
    void startCheck();

    static constexpr int MaxRedirects = 5;
    static constexpr qint64 MaxReplyBytes = 1024 * 1024;

signals:
    void cancel();
    void waitingMovie();

public slots:
    // Ends a waiting query at once; callable from any thread.
    void cancelCheckSlot();

protected:
    void doRun() override;

private:
    Q_DISABLE_COPY(ZelkUpdateCheckerThread)
    void check();
    bool cancelledBeforeAnswer();
    void checkUpdateForSelf();
    QString getUrlText(const QString &address);
    void parseUpdateReply();
    void waitMinimumTime();

    QString m_replyText;
    QString m_currentVersion;
    ZelkNewVersionInfo m_versionInfo;
    bool m_errorOccurred = false;
    QString m_errorText;
    qint64 m_startTime = 0;
    int m_minimumWaitMs = 0;
    std::atomic<bool> m_cancelled{false};
};
