/*
 * Starts a child process, gathers its standard output and ends it with the object. startHelper
 * chooses the executable, the helper itself or a renamed copy, and hands over to start, which
 * searches the output for the ready line. m_output grows only while start waits for that line and
 * when waitForFinished returns.
 */
#include "ZelkTestProcess.h"

#include "ZelkTestEnvironment.h"

#include <QDeadlineTimer>
#include <QFile>

ZelkTestProcess::~ZelkTestProcess()
{
    // Runs before the members are destroyed, so the process has ended when m_copyDir removes the
    // folder its executable may lie in.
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
        // The whole output is searched again each round, so a line that arrives in two pieces
        // still matches once it is complete.
        for (const QByteArray &line : m_output.split('\n')) {
            if (line.trimmed() == readyLine.toUtf8())
                return true;
        }
        // Checked after the search, so a process that printed the ready line and ended at once
        // still counts as started.
        if (m_process.state() != QProcess::Running)
            return false;
        m_process.waitForReadyRead(qMax<qint64>(1, qMin<qint64>(100, deadline.remainingTime())));
    }
    return false;
}

bool ZelkTestProcess::startHelper(const QStringList &args, const QString &readyLine, int timeoutMs)
{
    QString name;
    if (args.value(0) == QLatin1String("sleep"))
        name = args.value(2);
    else if (args.value(0) == QLatin1String("mutex"))
        name = args.value(3);
    // A missing argument gives an empty name and runs the helper itself, as does a name with a
    // slash, which could not be a plain file name in the folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return start(ZelkTestEnvironment::helperProgram(), args, readyLine, timeoutMs);
    m_copyDir = std::make_unique<QTemporaryDir>();
    const QString copy = m_copyDir->filePath(name);
    if (!m_copyDir->isValid() || !QFile::copy(ZelkTestEnvironment::helperProgram(), copy)
        || !QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    return start(copy, args, readyLine, timeoutMs);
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
