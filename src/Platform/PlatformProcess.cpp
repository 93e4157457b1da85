/*
 * Lists the user's processes from /proc, matches them by name and ends them. A process is
 * identified by its pid together with its start time, since a pid alone may be reused between
 * listing and signalling. Where the kernel offers pidfds, terminate signals and waits through
 * them; otherwise it falls back to the pid and rereads /proc to see whether the process is still
 * the same one.
 */
#include "Platform/PlatformProcess.h"

#include "Platform/PlatformNames.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace PlatformProcess {

namespace {

constexpr int CommLength = 15;          // TASK_COMM_LEN - 1
constexpr quint64 KernelThreadFlag = 0x00200000; // PF_KTHREAD
// How long terminate waits after SIGKILL, on top of the caller's grace time.
constexpr int KillWaitMs = 2000;
constexpr int PollStepMs = 20;

struct StatLine
{
    QString comm;
    char state = '?';
    quint64 flags = 0;
    quint64 startTime = 0;
};

// A process may vanish at any moment, so a failed open gives empty bytes, which readStat and
// isOwnUser turn into false.
QByteArray readSmallFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.read(64 * 1024);
}

bool readStat(qint64 pid, StatLine *out)
{
    const QByteArray line = readSmallFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // "pid (comm) state ppid ..."; comm may itself hold ')' and spaces.
    const int open = line.indexOf('(');
    // The last ")" ends the name: "12 (a) b) S 1" gives the name "a) b" and the state S.
    const int close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    // Skips the ")" and the space after it. From here on field n of stat(5) is fields[n - 3], so
    // the start time, field 22, is fields[19], and at least 20 fields are needed.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // fields[0] is field 3 of stat(5): state; flags is field 9, starttime 22.
    if (fields.size() < 20 || fields[0].isEmpty())
        return false;
    out->comm = QFile::decodeName(line.mid(open + 1, close - open - 1));
    out->state = fields[0].at(0);
    out->flags = fields[6].toULongLong();
    out->startTime = fields[19].toULongLong();
    return true;
}

bool isOwnUser(qint64 pid)
{
    const QByteArray status = readSmallFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray &line : status.split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        // The line lists the real, effective, saved and filesystem ids, separated by tabs, which
        // simplified() turns into single spaces. The first one is the real id.
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        bool ok = false;
        const uint realUid = ids.value(0).toUInt(&ok);
        return ok && realUid == uint(::getuid());
    }
    return false;
}

QString executableName(qint64 pid)
{
    const QByteArray link = QFile::encodeName(QStringLiteral("/proc/%1/exe").arg(pid));
    char buf[4096];
    // readlink adds no terminating zero, so the length it returns bounds the name. On failure the
    // empty result sends matchesName to comm.
    const ssize_t n = ::readlink(link.constData(), buf, sizeof buf - 1);
    if (n <= 0)
        return QString();
    QString path = QFile::decodeName(QByteArray(buf, int(n)));
    const QString deleted = QStringLiteral(" (deleted)");
    if (path.endsWith(deleted)) // replaced on disk while running, as after an update
        path.chop(deleted.size());
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Z is a zombie, which has exited but still has its /proc entry until its parent reaps it; X and x
// mean dead.
bool isRunningState(char state)
{
    return state != 'Z' && state != 'X' && state != 'x';
}

// The process listed as (pid, startTime) has ended, or the pid now names
// another process.
bool hasEnded(qint64 pid, quint64 startTime)
{
    StatLine st;
    if (!readStat(pid, &st))
        return true;
    return st.startTime != startTime || !isRunningState(st.state);
}

// Returns -1 with errno set on failure. The branch without the system call sets ENOSYS, so that
// terminate doesn't take a stale ESRCH for a process that is gone.
int openPidFd(qint64 pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
#else
    Q_UNUSED(pid);
    errno = ENOSYS;
    return -1;
#endif
}

// Through a pidfd the signal reaches just the process it was opened for. Without one it goes by
// number, so the caller has to check the start time first.
bool sendSignal(qint64 pid, int pidFd, int sig)
{
#ifdef SYS_pidfd_send_signal
    if (pidFd >= 0)
        return ::syscall(SYS_pidfd_send_signal, pidFd, sig, nullptr, 0) == 0;
#endif
    return ::kill(pid_t(pid), sig) == 0;
}

// A process being ended. pidFd is -1 when none could be opened; terminate closes the others before
// it returns.
struct Target
{
    ProcessInfo info;
    int pidFd = -1;
    bool ended = false;
};

bool targetEnded(const Target &t)
{
    if (t.pidFd >= 0) {
        pollfd p{t.pidFd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0; // a pidfd turns readable when its process exits
    }
    return hasEnded(t.info.pid, t.info.startTime);
}

// Waits until every target has ended or timeoutMs passed.
void waitForEnd(QList<Target> &targets, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // The targets are checked before the clock, so even a timeout of 0 gets one full round. An
        // ended target is not asked again.
        bool allEnded = true;
        for (Target &t : targets) {
            if (!t.ended)
                t.ended = targetEnded(t);
            allEnded = allEnded && t.ended;
        }
        if (allEnded || timer.elapsed() >= timeoutMs)
            return;
        ::usleep(PollStepMs * 1000);
    }
}

} // namespace

QList<ProcessInfo> currentUserProcesses()
{
    QList<qint64> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (ok && pid > 0)
            pids << pid;
    }
    // The directory listing is in name order, where "10" comes before "9".
    std::sort(pids.begin(), pids.end());

    QList<ProcessInfo> out;
    for (qint64 pid : pids) {
        StatLine st;
        // A process that ended since the listing fails readStat and is skipped.
        if (!readStat(pid, &st) || !isRunningState(st.state) || (st.flags & KernelThreadFlag))
            continue;
        if (!isOwnUser(pid))
            continue;
        ProcessInfo info;
        info.pid = pid;
        info.startTime = st.startTime;
        info.comm = st.comm;
        info.exeName = executableName(pid);
        out << info;
    }
    return out;
}

QString comparableName(const QString &name)
{
    QString base = name.trimmed();
    // Both separators count, so Windows and Unix paths work alike. Without one the result is -1
    // and the whole name is kept.
    const int sep = std::max(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
    return PlatformNames::programName(base.mid(sep + 1));
}

// An empty wanted name matches nothing. With only comm known, a wanted "LongProgramNameX" is cut
// to the 15 bytes "LongProgramName" before comparing.
bool matchesName(const ProcessInfo &process, const QString &wanted)
{
    const QString want = comparableName(wanted);
    if (want.isEmpty())
        return false;
    if (!process.exeName.isEmpty())
        return comparableName(process.exeName) == want;
    // Only the kernel's name is known, and that cut to its length in bytes.
    return !process.comm.isEmpty() && QFile::encodeName(process.comm) == QFile::encodeName(want).left(CommLength);
}

int terminate(const QList<ProcessInfo> &processes, int graceMs)
{
    QList<Target> targets;
    for (const ProcessInfo &p : processes) {
        // kill() takes 0 and negative numbers as process groups, and pid 1 is init; the caller's
        // own process is left out too.
        if (p.pid <= 1 || p.pid == qint64(::getpid()))
            continue;
        Target t;
        t.info = p;
        t.pidFd = openPidFd(p.pid);
        // ESRCH means the process is already gone. On other errors, such as a kernel without
        // pidfds, the pid is used instead.
        if (t.pidFd < 0 && errno == ESRCH)
            continue;
        // The pidfd pins the process; check it is still the one listed.
        if (hasEnded(p.pid, p.startTime) || !sendSignal(p.pid, t.pidFd, SIGTERM)) {
            if (t.pidFd >= 0)
                ::close(t.pidFd);
            continue;
        }
        targets << t;
    }

    waitForEnd(targets, graceMs);
    bool killed = false;
    for (Target &t : targets) {
        if (t.ended)
            continue;
        // With no pidfd the number may have passed to another process during the grace time, so it
        // is checked again before SIGKILL.
        if (t.pidFd < 0 && hasEnded(t.info.pid, t.info.startTime)) {
            t.ended = true;
            continue;
        }
        // The call stands left of ||, so that one successful kill doesn't short-circuit the
        // signals to the remaining targets.
        killed = sendSignal(t.info.pid, t.pidFd, SIGKILL) || killed;
    }
    if (killed)
        waitForEnd(targets, KillWaitMs);

    int ended = 0;
    for (const Target &t : targets) {
        if (t.ended)
            ++ended;
        if (t.pidFd >= 0)
            ::close(t.pidFd);
    }
    return ended;
}

} // namespace PlatformProcess
