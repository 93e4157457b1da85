#pragma once

#include "Update/ZelkUpdateUtils.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs one program with an argument text and reports its end through
// exactly one finished signal, however it was started and however it ended
// (a crash is reported once, with its crash status). With elevation the
// parameters are trimmed, " -RunAsAdmin" is appended, and the program runs
// through pkexec ($ZELK_ELEVATOR names another helper). A program that
// cannot be started gives finished before start returns 1. Destroying the
// runner asks a program that still runs to end and returns at once: the
// program is killed a little later if it does not go, and reaped when it
// goes, never waited for on the owner's thread.
class ZelkShellExecute : public QObject
{
    Q_OBJECT

public:
    // What the helper's exits 126 (prompt dismissed) and 127 (not
    // authorised, no agent to ask) are reported as: the code of a cancelled
    // operation. An elevated program's own 126 or 127 cannot be told apart.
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
    // The one report of the run; later ones are dropped.
    void endRun(int code, QProcess::ExitStatus status);
    // Leaves a running process to end on its own (see the class comment).
    static void letGo(QProcess *process);

    bool m_elevate = false;
    bool m_ended = false;
    int m_exitCode = 0;
    QString m_errorText;
    QProcess *m_elevated = nullptr;
    QProcess *m_child = nullptr;
};
