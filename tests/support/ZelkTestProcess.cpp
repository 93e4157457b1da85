#include "ZelkTestProcess.h"

#include "ZelkTestEnvironment.h"

#include <QDeadlineTimer>

ZelkTestProcess::~ZelkTestProcess()
{
    kill();
}

bool ZelkTestProcess::start(const QString &program, const QStringList &args,
                            const QString &readyLine, int timeoutMs)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, args);
    if (!m_process.waitForStarted(timeoutMs))
        return false;
    if (readyLine.isEmpty())
        return true;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        collect();
        for (const QByteArray &line : m_output.split('\n')) {
            if (line.trimmed() == readyLine.toUtf8())
                return true;
        }
        if (m_process.state() != QProcess::Running)
            return false;
        m_process.waitForReadyRead(qMax<qint64>(1, qMin<qint64>(100, deadline.remainingTime())));
    }
    return false;
}

bool ZelkTestProcess::startHelper(const QStringList &args, const QString &readyLine, int timeoutMs)
{
    return start(ZelkTestEnvironment::helperProgram(), args, readyLine, timeoutMs);
}

bool ZelkTestProcess::waitForFinished(int timeoutMs)
{
    const bool ok = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
    collect();
    return ok;
}

void ZelkTestProcess::kill()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void ZelkTestProcess::collect()
{
    m_output += m_process.readAllStandardOutput();
}
