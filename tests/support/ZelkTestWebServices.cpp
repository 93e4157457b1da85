#include "ZelkTestWebServices.h"

#include "ZelkTestEnvironment.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>

ZelkTestWebServices::~ZelkTestWebServices()
{
    stop();
}

QString ZelkTestWebServices::program()
{
    return ZelkTestEnvironment::buildDir() + QStringLiteral("/standins/WebServices/ZelkWebServices");
}

void ZelkTestWebServices::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QByteArray ZelkTestWebServices::readLine(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        m_pending += m_process.readAllStandardOutput();
        const int end = m_pending.indexOf('\n');
        if (end >= 0) {
            const QByteArray line = m_pending.left(end).trimmed();
            m_pending.remove(0, end + 1);
            return line;
        }
        // The empty result stands for a time-out or an ended process, but a blank line gives the
        // same, so start also asks for the process state.
        if (deadline.hasExpired() || m_process.state() != QProcess::Running)
            return QByteArray();
        // Waits in slices of 1 to 100 ms: 5000 ms left gives 100, 30 gives 30, and 0 gives 1.
        m_process.waitForReadyRead(int(qBound<qint64>(1, deadline.remainingTime(), 100)));
    }
}

bool ZelkTestWebServices::start(const QStringList &args, int timeoutMs)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program(), QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                           QStringLiteral("--online-listen"), QStringLiteral("127.0.0.1:0")}
                                   + args);
    if (!m_process.waitForStarted(timeoutMs))
        return false;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Each line gets only what is left of the one deadline, so timeoutMs bounds the whole wait
        // for the startup lines.
        const QByteArray line = readLine(int(deadline.remainingTime()));
        if (line.startsWith("port "))
            m_port = quint16(line.mid(5).toUInt());
        else if (line.startsWith("online-port "))
            m_onlinePort = quint16(line.mid(12).toUInt());
        else if (line == "ready")
            return m_port && m_onlinePort;
        else if (line.isEmpty() && m_process.state() != QProcess::Running)
            return false;
    }
    return false;
}

QList<QJsonObject> ZelkTestWebServices::logEntries(const QString &logFile, qint64 offset)
{
    QList<QJsonObject> entries;
    QFile log(logFile);
    // offset is a position in bytes: given the log's size before an action, only entries written
    // since are returned.
    if (!log.open(QIODevice::ReadOnly) || !log.seek(offset))
        return entries;
    for (const QByteArray &line : log.readAll().split('\n')) {
        // Blank or half-written lines do not parse to an object and are skipped.
        const QJsonDocument entry = QJsonDocument::fromJson(line);
        if (entry.isObject())
            entries << entry.object();
    }
    return entries;
}

QString ZelkTestWebServices::url(const QString &target) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(target);
}

QString ZelkTestWebServices::onlineUrl(const QString &target) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_onlinePort).arg(target);
}

QJsonObject ZelkTestWebServices::control(const QJsonObject &command, int timeoutMs)
{
    m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    m_process.waitForBytesWritten(timeoutMs);
    // A time-out or an answer that is not a JSON object gives an empty object.
    return QJsonDocument::fromJson(readLine(timeoutMs)).object();
}
