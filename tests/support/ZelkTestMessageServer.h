#pragma once

#include "ZelkTestWait.h"
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// The stand-in message server as a process on a free loopback port, with
// its control lines and its trace. Killed with the test if still running.
// A test that uses it names ZelkMessageServer in DEPENDS of zelk_add_qt_test.
class ZelkTestMessageServer
{
public:
    ZelkTestMessageServer();
    ~ZelkTestMessageServer();

    // $ZELK_MESSAGE_SERVER, else the one of the build tree.
    static QString program();

    // Starts with --listen 127.0.0.1:0 --trace <file> and the given
    // arguments; waits for "ready". env, when given, replaces the
    // environment.
    bool start(const QStringList &args = QStringList(), const QProcessEnvironment &env = QProcessEnvironment());
    // Started through this command ("ip netns exec ns"); before start.
    void setLauncher(const QStringList &launcher) { m_launcher = launcher; }
    quint16 port() const { return m_port; }
    QProcess &process() { return m_process; }

    // Sends one control line and returns its answer (empty object on time-out).
    QJsonObject control(const QJsonObject &command, int timeoutMs = ZelkTestHangMs);
    QJsonObject control(const QByteArray &line, int timeoutMs = ZelkTestHangMs);

    // True once the process has ended (also when it had already).
    bool waitForExit(int timeoutMs = ZelkTestHangMs);

    QList<QJsonObject> trace() const;
    QString tracePath() const { return m_dir.filePath("trace.jsonl"); }
    QByteArray standardError() { return m_stderr += m_process.readAllStandardError(); }

private:
    Q_DISABLE_COPY(ZelkTestMessageServer)
    bool readLine(QByteArray *line, int timeoutMs);

    QTemporaryDir m_dir;
    QStringList m_launcher;
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_stdout;
    QByteArray m_stderr;
};
