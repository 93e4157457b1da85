#include "ZelkProxyServers.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace ZelkTest {

quint16 freeLoopbackPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

bool waitForPort(quint16 port, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(20);
    }
    return false;
}

bool startServer(ZelkTestProcess &process, const QString &program, const QStringList &args, const QString &readyLine)
{
    const QString tie = QStringLiteral("/usr/bin/setpriv");
    if (QFile::exists(tie))
        return process.start(tie, QStringList{"--pdeathsig", "KILL", "--", program} + args, readyLine);
    return process.start(program, args, readyLine);
}

bool TinyproxyServer::start(const QString &user, const QString &password)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeLoopbackPort();
        QString conf = QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 32\nAllow 127.0.0.1\n"
                                      "LogLevel Error\n")
                           .arg(m_port);
        if (!user.isEmpty())
            conf += QStringLiteral("BasicAuth %1 %2\n").arg(user, password);
        QFile file(m_dir.path() + "/tinyproxy.conf");
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(conf.toUtf8()) != conf.toUtf8().size())
            return false;
        file.close();
        if (!startServer(m_process, QStringLiteral("tinyproxy"), {"-d", "-c", file.fileName()}))
            continue;
        if (waitForPort(m_port, 5000) && m_process.process().state() == QProcess::Running)
            return true;
        m_process.kill();
    }
    return false;
}

bool MicrosocksServer::start(const QString &user, const QString &password)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeLoopbackPort();
        QStringList args = {"-i", "127.0.0.1", "-p", QString::number(m_port)};
        if (!user.isEmpty())
            args << "-u" << user << "-P" << password;
        if (!startServer(m_process, QStringLiteral("microsocks"), args))
            continue;
        if (waitForPort(m_port, 5000) && m_process.process().state() == QProcess::Running)
            return true;
        m_process.kill();
    }
    return false;
}

} // namespace ZelkTest
