/*
 * Starts proxy programs on loopback and finds out which port they really listen on by matching the
 * socket inodes in /proc/<pid>/fd with the kernel's TCP tables. waitForListener repeats that
 * lookup until the port shows up or the process ends. A server that can choose its own port is
 * started once and then asked this way, while one that needs a port named goes through
 * startOnFreePort, which retries with another candidate.
 */
#include "ZelkProxyServers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTcpServer>

#include <unistd.h>

namespace ZelkTest {

quint16 freeLoopbackPort()
{
    // Port 0 lets the system choose. The socket closes on return, so the number is only a
    // candidate that another process may still take.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

namespace {

// Inodes of the sockets among the process's open files.
QSet<QByteArray> socketInodes(qint64 pid)
{
    QSet<QByteArray> out;
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
    // The links to sockets point to no real path, and QDir lists such broken links only with
    // QDir::System.
    const QStringList fds = QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &fd : fds) {
        char target[128];
        const ssize_t n = ::readlink(QFile::encodeName(fdDir + QLatin1Char('/') + fd).constData(), target, sizeof target);
        // readlink adds no terminating zero, so the length comes from its result; a descriptor
        // closed since the listing gives -1 and an empty link.
        const QByteArray link(target, n > 0 ? int(n) : 0);
        // For "socket:[12345]", 14 characters long, this takes 14 - 9 = 5 characters from position
        // 8: "12345".
        if (link.startsWith("socket:[") && link.endsWith(']'))
            out.insert(link.mid(8, link.size() - 9));
    }
    return out;
}

} // namespace

QList<quint16> listeningPorts(qint64 pid)
{
    QList<quint16> ports;
    const QSet<QByteArray> inodes = socketInodes(pid);
    if (pid <= 0 || inodes.isEmpty())
        return ports;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // "sl local_address rem_address st ... inode": state 0A is LISTEN.
        for (const QByteArray &line : file.readAll().split('\n').mid(1)) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() < 10 || f.at(3) != "0A" || !inodes.contains(f.at(9)))
                continue;
            const QByteArray local = f.at(1);
            bool ok = false;
            // The port is hexadecimal after the last colon: "0100007F:1F90" gives 0x1F90 = 8080.
            const quint16 port = quint16(local.mid(local.lastIndexOf(':') + 1).toUInt(&ok, 16));
            // A server listening on IPv4 and IPv6 with the same port appears in both tables but is
            // listed once.
            if (ok && !ports.contains(port))
                ports << port;
        }
    }
    return ports;
}

quint16 waitForListener(ZelkTestProcess &process, quint16 port)
{
    QDeadlineTimer deadline(ZelkTestHangMs);
    while (!deadline.hasExpired()) {
        const QList<quint16> ports = listeningPorts(process.pid());
        if (port == 0 && !ports.isEmpty())
            return ports.first();
        if (port != 0 && ports.contains(port))
            return port;
        // Sleeps a slice, and sees the process end.
        if (process.process().state() != QProcess::Running || process.process().waitForFinished(20))
            return 0;
    }
    return 0;
}

bool startServer(ZelkTestProcess &process, const QString &program, const QStringList &args, const QString &readyLine)
{
    const QString tie = QStringLiteral("/usr/bin/setpriv");
    // setpriv replaces itself with the program, so the process id stays that of the server and its
    // sockets can be looked up by it. Without setpriv the program starts untied.
    if (QFile::exists(tie))
        return process.start(tie, QStringList{"--pdeathsig", "KILL", "--", program} + args, readyLine);
    return process.start(program, args, readyLine);
}

quint16 startOnFreePort(ZelkTestProcess &process, const std::function<bool(quint16 port)> &start)
{
    // Each try ends at once when the port was taken; a few cover any race.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const quint16 port = freeLoopbackPort();
        // A failed start is not a port conflict, so it ends the tries.
        if (port == 0 || !start(port))
            return 0;
        if (waitForListener(process, port) == port)
            return port;
        // Also ends a process that is still running but did not listen in time, before the next
        // try reuses the object.
        process.kill();
    }
    return 0;
}

bool TinyproxyServer::start(const QString &user, const QString &password)
{
    // tinyproxy refuses port 0.
    m_port = startOnFreePort(m_process, [&](quint16 port) {
        // Written anew on each try, since the port is part of the configuration.
        QString conf = QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 32\nAllow 127.0.0.1\n"
                                      "LogLevel Error\n")
                           .arg(port);
        if (!user.isEmpty())
            conf += QStringLiteral("BasicAuth %1 %2\n").arg(user, password);
        QFile file(m_dir.path() + "/tinyproxy.conf");
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(conf.toUtf8()) != conf.toUtf8().size())
            return false;
        // Closing flushes the text to disk before the program reads it.
        file.close();
        return startServer(m_process, QStringLiteral("tinyproxy"), {"-d", "-c", file.fileName()});
    });
    return m_port != 0;
}

bool MicrosocksServer::start(const QString &user, const QString &password)
{
    // Port 0 makes the system choose, so no retry is needed; the port is read back from the
    // running process.
    QStringList args = {"-i", "127.0.0.1", "-p", "0"};
    if (!user.isEmpty())
        args << "-u" << user << "-P" << password;
    if (!startServer(m_process, QStringLiteral("microsocks"), args))
        return false;
    m_port = waitForListener(m_process);
    return m_port != 0;
}

} // namespace ZelkTest
