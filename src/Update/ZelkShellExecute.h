#pragma once

#include "Update/ZelkUpdateUtils.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs one program with an argument text and reports its end through one
// finished signal, however it was started. With elevation the parameters
// are trimmed, " -RunAsAdmin" is appended, and the program runs through the
// elevation helper named by $ZELK_ELEVATOR (for instance pkexec); without a
// helper the program runs directly. A program that cannot be started gives
// finished before start returns 1. Destroying the runner ends a program
// that still runs.
class ZelkShellExecute : public QObject
{
    Q_OBJECT

public:
    // What an elevation helper's exit 126 (prompt dismissed) is reported as:
    // the code of a cancelled operation.
    static constexpr int ErrorCancelled = 1223;
    // A program or helper that cannot be run elevated.
    static constexpr int ErrorFileNotFound = 2;

    // elevate defaults to the process-wide needsElevation().
    explicit ZelkShellExecute(QObject *parent, bool elevate = needsElevation());
    ~ZelkShellExecute() override;

    int start(const QString &program, const QString &arguments);
    // The plain start: the text split at every single blank.
    int startProcess(const QString &program, const QString &arguments);

    int exitCode() const { return m_exitCode; }
    QString errorText() const { return m_errorText; }

    // Splits at every single blank; empty parts stay, quotes mean nothing.
    static QStringList splitArguments(const QString &text);

signals:
    void finished(int errCode, QProcess::ExitStatus exitStatus);

private slots:
    void slotProcessError(QProcess::ProcessError error);
    void slotFinished();
    void slotProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);

private:
    Q_DISABLE_COPY(ZelkShellExecute)
    static void endProcess(QProcess *process);

    bool m_elevate = false;
    int m_exitCode = 0;
    QString m_errorText;
    QProcess *m_elevated = nullptr;
    QProcess *m_child = nullptr;
};
