#pragma once

#include "ZelkTestWait.h"
#include "ZelkTestProcess.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <functional>

// Real proxy servers from Debian for tests, on loopback ports they report
// (or that are proved theirs), tied to the test process so that they die
// with it even when it is killed.
namespace ZelkTest {

// A loopback port that was free a moment ago.
quint16 freeLoopbackPort();
// TCP ports on which the process itself listens (sockets it holds, so never
// those of another process that took a port in between).
QList<quint16> listeningPorts(qint64 pid);
// Waits until the process listens on port, or on a port of its own choice
// when port is 0, and returns that port; 0 once the process has ended (it
// could not bind) or after the hang bound.
quint16 waitForListener(ZelkTestProcess &process, quint16 port = 0);
// Starts a server program that dies with the test (setpriv --pdeathsig).
bool startServer(ZelkTestProcess &process, const QString &program, const QStringList &args,
                 const QString &readyLine = QString());
// For a program that needs its port named and cannot report one it chose:
// start(port) starts it on a port picked free; when another process took
// that port first, the program ends and another port is tried. Returns the
// port it listens on, or 0.
quint16 startOnFreePort(ZelkTestProcess &process, const std::function<bool(quint16 port)> &start);

// tinyproxy, optionally with Basic authentication.
class TinyproxyServer
{
public:
    bool start(const QString &user = QString(), const QString &password = QString());
    quint16 port() const { return m_port; }

private:
    QTemporaryDir m_dir;
    ZelkTestProcess m_process;
    quint16 m_port = 0;
};

// microsocks, optionally with user name and password.
class MicrosocksServer
{
public:
    bool start(const QString &user = QString(), const QString &password = QString());
    quint16 port() const { return m_port; }

private:
    ZelkTestProcess m_process;
    quint16 m_port = 0;
};

} // namespace ZelkTest
