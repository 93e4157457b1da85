#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Processes by executable name, over /proc. Only processes whose real user
// is ours are ever seen, so nothing here can reach another user's programs
// (not even when we run as root and may signal anyone).
//
// Which name a process has: /proc/<pid>/comm is what "prctl(PR_SET_NAME)"
// and exec set, but the kernel cuts it to 15 bytes; the base name of the
// /proc/<pid>/exe link is complete but says nothing about a renamed process.
// A process therefore answers to both, except that a 15-byte comm which is
// only the cut-off start of its longer executable name is not a name of its
// own. argv[0] is ignored: any program may write anything there.
namespace PlatformProcess {

struct ProcessInfo
{
    qint64 pid = 0;
    quint64 startTime = 0; // clock ticks after boot; tells a reused pid apart
    QString comm;
    QString exeName;       // base name of the executable, " (deleted)" removed

    // The names the process answers to (see above).
    QStringList names() const;
};

// Running (not zombie) user processes of the current real user, in pid
// order, the calling process included. Kernel threads are left out.
QList<ProcessInfo> currentUserProcesses();

// A name in the form callers pass it ("Zelk.exe", "C:\\x\\Zelk.EXE", "zelk"),
// reduced to what is compared: the base name without ".exe", lower case.
QString comparableName(const QString &name);

// True when the process answers to the wanted name as a whole base name,
// letter case and ".exe" ignored: "Zelk" never matches "ZelkUpdate".
bool matchesName(const ProcessInfo &process, const QString &wanted);

// Ends the given processes: SIGTERM to all, then SIGKILL to those still
// running after graceMs. A pid whose process is no longer the one that was
// listed (gone or reused) is left alone. Returns how many were ended.
int terminate(const QList<ProcessInfo> &processes, int graceMs);

} // namespace PlatformProcess
