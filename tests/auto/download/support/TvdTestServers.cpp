/*
 * Starts real servers for download tests, nginx and a Python fault server, and computes the
 * content that tests expect from them. Each server object keeps its configuration and logs in its
 * own temporary folder. Its start() writes the input files, launches the process and stores the
 * port, which url() then uses. The request queries read back log files on each call, so they show
 * what has been written up to that moment.
 */
#include "TvdTestServers.h"

#include "Download/CTcpSocket.h"
#include "ZelkTestEnvironment.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace TvdTest {

QByteArray resourceBytes(qint64 first, qint64 last, int generation)
{
    QByteArray out;
    out.reserve(int(last - first + 1));
    // Byte i is (i * 31 + 7 + generation) % 251: in generation 0, bytes 0, 1 and 8 are 7, 38 and 4
    // (255 % 251). The next generation shifts each value by one, so data mixed from two
    // generations shows up in a comparison.
    for (qint64 i = first; i <= last; ++i)
        out.append(char((i * 31 + 7 + generation) % 251));
    return out;
}

QString md5Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

void useShortTimeouts(int receiveMs)
{
    tvd::CTcpSocket::Timeouts t;
    t.connectMs = 3000;
    t.sendMs = 3000;
    // Only the receive wait is adjustable; connecting and sending stay at 3 s.
    t.receiveMs = receiveMs;
    tvd::CTcpSocket::setDefaultTimeouts(t);
}

using ZelkTest::startServer;

static bool writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    // Truncating matters when a configuration is written again for another port: no tail of a
    // longer earlier text may remain.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

bool NginxServer::start(const QString &docRoot, const QString &extra, const QString &httpExtra)
{
    // nginx refuses port 0: it gets one picked free, and another when that
    // one was taken before it bound it.
    m_port = ZelkTest::startOnFreePort(m_process, [&](quint16 port) {
        const QString d = m_dir.path();
        // nginx creates the body, proxy and similar folders itself, but not their parent.
        QDir().mkpath(d + "/tmp");
        // The last three values are filled in by one arg() call, so a "%1" inside extra or docRoot
        // is not mistaken for a place marker.
        const QString conf = QStringLiteral(
            "daemon off;\nmaster_process off;\nworker_processes 1;\n"
            "error_log %1/error.log warn;\npid %1/nginx.pid;\n"
            "events { worker_connections 128; }\n"
            "http {\n  access_log off;\n  default_type application/octet-stream;\n"
            "  client_body_temp_path %1/tmp/body;\n  proxy_temp_path %1/tmp/proxy;\n"
            "  fastcgi_temp_path %1/tmp/fastcgi;\n  uwsgi_temp_path %1/tmp/uwsgi;\n  scgi_temp_path %1/tmp/scgi;\n%5\n"
            "  server {\n    listen 127.0.0.1:%2;\n    root %3;\n%4\n  }\n}\n")
                                 .arg(d)
                                 .arg(port)
                                 .arg(docRoot, extra, httpExtra);
        // Without -e, nginx would first open its built-in error log path, before it has read the
        // configuration.
        return writeText(d + "/nginx.conf", conf.toUtf8())
               && startServer(m_process, QStringLiteral("/usr/sbin/nginx"),
                              {"-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"});
    });
    return m_port != 0;
}

QString NginxServer::url(const QString &path) const
{
    // The path follows the port directly, so it must begin with a slash.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QString NginxServer::errorLog() const
{
    QFile f(m_dir.path() + "/error.log");
    // An unreadable log and an empty one both give an empty string.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool FaultServer::start(const QJsonObject &scenarios)
{
    const QString d = m_dir.path();
    if (!writeText(d + "/scenarios.json", QJsonDocument(scenarios).toJson()))
        return false;
    // Creates the log empty before the server runs, so that requests() can open it from the start.
    writeText(d + "/requests.log", QByteArray());
    const QString script = ZelkTestEnvironment::sourceDir() + "/tests/support/faultserver.py";
    // The system interpreter (a user-level shim in PATH may be slow to start).
    const QString python = QFile::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    if (!startServer(m_process, python,
                         {script, "--scenarios", d + "/scenarios.json", "--log", d + "/requests.log"},
                         QStringLiteral("ready")))
        return false;
    // The server chooses its own port and prints it: "port 40123" gives 40123 after the five
    // leading characters are cut. With no such line, or no number in it, the port stays 0 and
    // start() fails.
    for (const QByteArray &line : m_process.output().split('\n')) {
        if (line.startsWith("port "))
            m_port = quint16(line.mid(5).trimmed().toUInt());
    }
    return m_port != 0;
}

QString FaultServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QStringList FaultServer::requests() const
{
    QStringList out;
    QFile f(m_dir.path() + "/requests.log");
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        // Each line is a bare JSON string, which fromJson() does not take at top level, so
        // brackets make it an array of one.
        const QJsonDocument doc = QJsonDocument::fromJson("[" + line + "]");
        out << doc.array().at(0).toString();
    }
    return out;
}

QList<qint64> FaultServer::floodSent(const QString &path) const
{
    QList<qint64> out;
    QFile f(m_dir.path() + "/requests.log.sent");
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // The blank piece after the last line break parses to an empty object, whose path matches
        // no real one.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("path").toString() == path)
            out << qint64(o.value("sent").toDouble());
    }
    return out;
}

bool FaultServer::bump()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    if (!socket.waitForConnected(5000))
        return false;
    socket.write("GET /_bump HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray reply;
    // One deadline covers all reads together, so a reply that trickles in cannot renew the wait.
    // The loop ends at the blank line closing the reply head, or when a wait brings nothing.
    QDeadlineTimer deadline(ZelkTestHangMs);
    while (!reply.contains("\r\n\r\n") && socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
        reply += socket.readAll();
    return reply.startsWith("HTTP/1.1 204");
}

} // namespace TvdTest
