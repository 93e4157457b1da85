#pragma once

#include "ZelkTestWait.h"
#include <QProcess>
#include <QStringList>

// A child process for cross-process tests that is always ended with the
// test: killed (SIGKILL) and reaped on destruction if still running.
class ZelkTestProcess
{
public:
    ZelkTestProcess() = default;
    ~ZelkTestProcess();

    // Starts program with args and waits until it printed a line equal to
    // readyLine (when given) or until timeoutMs passed.
    bool start(const QString &program, const QStringList &args,
               const QString &readyLine = QString(), int timeoutMs = ZelkTestHangMs);
    // The helper program with the given arguments.
    bool startHelper(const QStringList &args, const QString &readyLine = QStringLiteral("ready"),
                     int timeoutMs = ZelkTestHangMs);

    qint64 pid() const { return m_process.processId(); }
    QProcess &process() { return m_process; }
    QByteArray output() const { return m_output; }
    bool waitForFinished(int timeoutMs = ZelkTestHangMs);
    void kill();

private:
    Q_DISABLE_COPY(ZelkTestProcess)
    void collect();
    QProcess m_process;
    QByteArray m_output;
};
