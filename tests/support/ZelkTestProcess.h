#pragma once

#include "ZelkTestWait.h"
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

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
    // The helper program with the given arguments. Its "sleep" and "mutex"
    // commands with a process name run from a copy of the helper named so,
    // in a folder that goes with this object: the process's executable then
    // has that name, as the program it stands for would.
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
    std::unique_ptr<QTemporaryDir> m_copyDir;
};
