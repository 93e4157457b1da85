#include "ZelkTestMessageServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>

ZelkTestMessageServer::ZelkTestMessageServer() = default;

ZelkTestMessageServer::~ZelkTestMessageServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString ZelkTestMessageServer::program()
{
    const QString given = QString::fromLocal8Bit(qgetenv("ZELK_MESSAGE_SERVER"));
    if (!given.isEmpty())
        return given;
    return QString::fromLocal8Bit(qgetenv("ZELK_BUILD_DIR")) + "/standins/MessageServer/ZelkMessageServer";
}

bool ZelkTestMessageServer::start(const QStringList &args, const QProcessEnvironment &env)
{
    if (!env.isEmpty())
        m_process.setProcessEnvironment(env);
    const QStringList arguments = QStringList{"--listen", "127.0.0.1:0", "--trace", tracePath()} + args;
    // With the launcher "ip netns exec ns", ip becomes the program run, and "netns exec ns", the
    // server's path and its arguments follow as its arguments.
    if (m_launcher.isEmpty())
        m_process.start(program(), arguments);
    else
        m_process.start(m_launcher.first(), m_launcher.mid(1) + QStringList{program()} + arguments);
    if (!m_process.waitForStarted(ZelkTestHangMs))
        return false;
    QByteArray line;
    // "port 40123" leaves 40123 in m_port; a "ready" with no port before it counts as failure. The
    // time-out applies to each line anew, not to the whole start.
    while (readLine(&line, ZelkTestHangMs)) {
        if (line.startsWith("port "))
            m_port = quint16(line.mid(5).toUInt());
        else if (line == "ready")
            return m_port != 0;
    }
    return false;
}

bool ZelkTestMessageServer::readLine(QByteArray *line, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The buffer is searched before time and process state are checked, so a line already
        // received is returned even after the process has ended. If "port 5" and "ready" arrive
        // together, the second stays buffered for the next call.
        const int nl = m_stdout.indexOf('\n');
        if (nl >= 0) {
            *line = m_stdout.left(nl);
            m_stdout.remove(0, nl + 1);
            return true;
        }
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        m_stdout += m_process.readAllStandardOutput();
    }
}

QJsonObject ZelkTestMessageServer::control(const QJsonObject &command, int timeoutMs)
{
    return control(QJsonDocument(command).toJson(QJsonDocument::Compact), timeoutMs);
}

QJsonObject ZelkTestMessageServer::control(const QByteArray &line, int timeoutMs)
{
    m_process.write(line + "\n");
    m_process.waitForBytesWritten(timeoutMs);
    QByteArray answer;
    if (!readLine(&answer, timeoutMs))
        return QJsonObject();
    return QJsonDocument::fromJson(answer).object();
}

QList<QJsonObject> ZelkTestMessageServer::trace() const
{
    QList<QJsonObject> out;
    QFile f(tracePath());
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (!line.isEmpty())
            out.append(QJsonDocument::fromJson(line).object());
    }
    return out;
}

bool ZelkTestMessageServer::waitForExit(int timeoutMs)
{
    // QProcess::waitForFinished returns false for a process that is not running, so the state is
    // asked first.
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
}
