/*
 * Finds, ends and starts programs for the current user. The lookups and both kill functions select
 * their processes through othersNamed() and differ in whether pid 1 counts and how many matches
 * they use. Each call takes a new process list, so an answer may be outdated as soon as it is
 * returned. startProcessWithCommonPath() stands apart: it prepares an environment and launches a
 * detached child.
 */
#include "Common/system/ZelkProcessUtils.h"

#include "Platform/PlatformProcess.h"
#include "Platform/PlatformRegistry.h"
#include "Base/ZelkConstants.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

namespace {

// Time a process gets to end on SIGTERM before it is killed.
constexpr int TerminateGraceMs = 1500;

// Processes of that name other than the caller; without the init process
// (pid 1, the first entry of the table) when withInit is false.
QList<PlatformProcess::ProcessInfo> othersNamed(const QString &exeName, bool withInit)
{
    QList<PlatformProcess::ProcessInfo> out;
    // A name that reduces to nothing selects no process, which matters because the kill functions
    // act on whatever this list holds.
    if (PlatformProcess::comparableName(exeName).isEmpty())
        return out;
    const qint64 self = ::getpid();
    for (const auto &p : PlatformProcess::currentUserProcesses()) {
        if (p.pid == self || (p.pid == 1 && !withInit))
            continue;
        if (PlatformProcess::matchesName(p, exeName))
            out << p;
    }
    return out;
}

// The installation's "Common" folder, always absolute.
QString installCommonDir()
{
    QString install = PlatformRegistry::value(ZelkRegPaths::Root, ZelkCommonConstants::InstallPath)
                          .toString();
    install.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Made absolute because the child runs in its own program's folder, where a relative search
    // entry would point somewhere else.
    return QDir::cleanPath(QDir(install).absolutePath() + QStringLiteral("/Common"));
}

void appendSearchPath(QProcessEnvironment &env, const QString &name, const QString &dir)
{
    // An empty element would mean the current folder: never create one.
    const QString old = env.value(name);
    // Appending lets existing entries win: "/a" becomes "/a:/x/Common", and an unset variable
    // becomes "/x/Common" without a leading colon.
    env.insert(name, old.isEmpty() ? dir : old + QLatin1Char(':') + dir);
}

} // namespace

bool killProcessesByName(const QString &exeName)
{
    const auto targets = othersNamed(exeName, false);
    return !targets.isEmpty() && PlatformProcess::terminate(targets, TerminateGraceMs) > 0;
}

bool killFirstProcessByName(const QString &exeName)
{
    const auto targets = othersNamed(exeName, false);
    // The emptiness test must come first, as first() needs a non-empty list. Passing a list of one
    // leaves further matches running.
    return !targets.isEmpty() && PlatformProcess::terminate({targets.first()}, TerminateGraceMs) > 0;
}

bool isOtherProcessRunning(const QString &exeName)
{
    // The init process counts here but not in processIdByName(), so this can be true while that
    // returns 0.
    return !othersNamed(exeName, true).isEmpty();
}

bool isOtherProcessRunningW(const wchar_t *exeName)
{
    return exeName && isOtherProcessRunning(QString::fromWCharArray(exeName));
}

qint64 processIdByName(const QString &exeName)
{
    const auto found = othersNamed(exeName, false);
    return found.isEmpty() ? 0 : found.first().pid;
}

bool startProcessWithCommonPath(const QString &program, const QStringList &arguments, bool wait)
{
    Q_UNUSED(wait);
    if (program.isEmpty())
        return false;
    const QString common = installCommonDir();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An unset PATH stays unset, because a PATH holding Common alone would displace the default
    // that programs fall back on. LD_LIBRARY_PATH may be created, since the loader still searches
    // its standard folders afterwards.
    if (env.contains(QStringLiteral("PATH")))
        appendSearchPath(env, QStringLiteral("PATH"), common);
    appendSearchPath(env, QStringLiteral("LD_LIBRARY_PATH"), common);

    const QFileInfo file(program);
    QProcess process;
    process.setProcessEnvironment(env);
    // A bare name such as "tool" becomes a path in the caller's current folder, so PATH is not
    // searched for the program itself.
    process.setProgram(file.absoluteFilePath());
    process.setArguments(arguments);
    process.setWorkingDirectory(file.absolutePath());
    // The detached child must not compete with the caller for terminal input.
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        qWarning("startProcessWithCommonPath: cannot start %s", qPrintable(process.program()));
        return false;
    }
    return true;
}
