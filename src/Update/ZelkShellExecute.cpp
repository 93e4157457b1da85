#include "Update/ZelkShellExecute.h"

#include "Platform/core/PlatformRegistryStore.h"

#include <QDebug>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

namespace {

// fork and exec report back within this bound; only a machine under heavy
// load comes near it.
const int StartWaitMs = 30000;
// A program asked to end on destruction has this long before it is killed.
const int EndWaitMs = 3000;
// pkexec: the prompt was dismissed; not authorised or no agent to ask.
const int HelperDismissed = 126;
const int HelperNotAuthorised = 127;

bool isRunnable(const QString &program)
{
    if (!program.contains(QLatin1Char('/')))
        return !QStandardPaths::findExecutable(program).isEmpty();
    const QFileInfo info(program);
    return info.isFile() && info.isExecutable();
}

// The updater's standard output carries its answers to the main program:
// the child's goes nowhere, its errors where the updater's go (a pipe
// nobody reads would stall a talkative program).
void quietOutput(QProcess *process)
{
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

} // namespace

ZelkShellExecute::ZelkShellExecute(QObject *parent, bool elevate) : QObject(parent), m_elevate(elevate) {}

ZelkShellExecute::~ZelkShellExecute()
{
    letGo(m_elevated);
    letGo(m_child);
}

void ZelkShellExecute::letGo(QProcess *process)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    // Waiting here would hold the owner's thread, the window's, for as long
    // as the program takes; one run elevated may not even take a signal
    // from this user. The process object outlives the runner until the
    // program has gone; one that never goes is left to the process's end.
    process->disconnect();
    process->setParent(nullptr);
    QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
                     &QObject::deleteLater);
    process->terminate();
    QTimer::singleShot(EndWaitMs, process, [process] {
        qDebug() << "program still runs after its runner went; killing" << process->processId();
        process->kill();
    });
}

void ZelkShellExecute::endRun(int code, QProcess::ExitStatus status)
{
    if (m_ended)
        return;
    m_ended = true;
    emit finished(code, status);
}

QStringList ZelkShellExecute::splitArguments(const QString &text)
{
    return text.split(QLatin1Char(' '));
}

int ZelkShellExecute::start(const QString &program, const QString &arguments)
{
    if (!m_elevate)
        return startProcess(program, arguments);

    const QString parameters = arguments.trimmed() + QStringLiteral(" -RunAsAdmin");
    // The parameters are one command line to the elevated program, so
    // quoted parts stay together as they would there.
    QStringList parts = QProcess::splitCommand(parameters);
    // The helper clears the environment: the elevated program learns the
    // user's settings store from its arguments.
    const QString store = QString::fromStdString(PlatformRegistryStore::rootDir());
    if (!store.isEmpty())
        parts << QStringLiteral("-RegistryDir") << store;
    QString helper = qEnvironmentVariable("ZELK_ELEVATOR");
    if (helper.isEmpty())
        helper = QStringLiteral("pkexec");
    // The helper would only find out after its prompt; the shell refuses a
    // missing file at once.
    if (!isRunnable(program)) {
        m_exitCode = ErrorFileNotFound;
        m_errorText = QStringLiteral("The system cannot find the file specified.");
        qDebug() << "elevated start failed" << m_exitCode << program;
        endRun(m_exitCode, QProcess::NormalExit);
        return 1;
    }
    m_elevated = new QProcess(this);
    quietOutput(m_elevated);
    m_elevated->start(helper, QStringList{program} + parts);
    if (!m_elevated->waitForStarted(StartWaitMs)) {
        m_exitCode = ErrorFileNotFound;
        m_errorText = m_elevated->errorString();
        m_elevated->disconnect();
        m_elevated->deleteLater();
        m_elevated = nullptr;
        qDebug() << "elevated start failed" << m_exitCode << m_errorText;
        endRun(m_exitCode, QProcess::NormalExit);
        return 1;
    }
    connect(m_elevated, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &ZelkShellExecute::slotFinished);
    return 0;
}

int ZelkShellExecute::startProcess(const QString &program, const QString &arguments)
{
    m_child = new QProcess(this);
    quietOutput(m_child);
    connect(m_child, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &ZelkShellExecute::slotProcessFinished);
    connect(m_child, &QProcess::errorOccurred, this, &ZelkShellExecute::slotProcessError);
    m_child->start(program, splitArguments(arguments), QIODevice::ReadWrite);
    // A failed start reports through slotProcessError before this returns.
    if (!m_child->waitForStarted(StartWaitMs))
        return m_child->state() == QProcess::NotRunning ? 1 : 0;
    return 0;
}

void ZelkShellExecute::slotFinished()
{
    if (!m_elevated)
        return;
    const int code = m_elevated->exitCode();
    if (m_elevated->exitStatus() != QProcess::NormalExit)
        m_exitCode = 1; // no exit code to read
    else if (code == HelperDismissed || code == HelperNotAuthorised)
        m_exitCode = ErrorCancelled;
    else
        m_exitCode = code;
    qDebug() << "slotFinished" << m_exitCode;
    endRun(m_exitCode, QProcess::NormalExit);
}

void ZelkShellExecute::slotProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    qDebug() << "slotProcessFinished" << exitCode << exitStatus;
    // After a crash the error came first and ended the run.
    if (m_ended)
        return;
    m_exitCode = exitCode;
    endRun(exitCode, exitStatus);
}

void ZelkShellExecute::slotProcessError(QProcess::ProcessError error)
{
    // Only a failed start and a crash end the run; the others (time-outs of
    // waits, pipe errors) leave the program running.
    if (error != QProcess::FailedToStart && error != QProcess::Crashed)
        return;
    qDebug() << "slotProcessError" << (m_child ? m_child->errorString() : QString()) << error;
    if (m_ended)
        return;
    m_exitCode = 1;
    endRun(int(error), QProcess::CrashExit);
}
