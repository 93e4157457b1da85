#pragma once

#include "ZelkTestWait.h"
#include "ZelkTestProcess.h"

#include <QString>
#include <QTemporaryDir>

// Real proxy servers from Debian for tests, on free loopback ports, tied to
// the test process so that they die with it even when it is killed.
namespace ZelkTest {

// A loopback port that was free a moment ago.
quint16 freeLoopbackPort();
// True once something accepts connections on 127.0.0.1:port.
bool waitForPort(quint16 port, int timeoutMs = ZelkTestHangMs);
// Starts a server program that dies with the test (setpriv --pdeathsig).
bool startServer(ZelkTestProcess &process, const QString &program, const QStringList &args,
                 const QString &readyLine = QString());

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
