#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Processes by executable name, over /proc. Only processes whose real user
// is ours are ever seen, so nothing here can reach another user's programs
// (not even when we run as root and may signal anyone).
//
// A process is named by its executable: the base name of the /proc/<pid>/exe
// link, in its own letter case. /proc/<pid>/comm says nothing of the kind:
// any program may set it (prctl), a script gets its own file name there
// while its interpreter runs, and the kernel cuts it to 15 bytes. It counts
// only where the executable cannot be read, and then only as the wanted name
// cut at 15 bytes. argv[0] is ignored: any program may write anything there.
namespace PlatformProcess {

struct ProcessInfo
{
    qint64 pid = 0;
    quint64 startTime = 0; // clock ticks after boot; tells a reused pid apart
    QString comm;
    QString exeName;       // base name of the executable, " (deleted)" removed
};

// Running (not zombie) user processes of the current real user, in pid
// order, the calling process included. Kernel threads are left out.
QList<ProcessInfo> currentUserProcesses();

// A name in the form callers pass it ("Zelk.exe", "C:\\x\\Zelk.exe", "Zelk"),
// reduced to what is compared: the base name without ".exe", case kept.
QString comparableName(const QString &name);

// True when the process's executable has the wanted name exactly, ".exe"
// ignored and letter case kept: "Zelk" matches neither "zelk" nor
// "ZelkUpdate", nor a script named "Zelk" (its executable is the shell).
bool matchesName(const ProcessInfo &process, const QString &wanted);

// Ends the given processes: SIGTERM to all, then SIGKILL to those still
// running after graceMs. A pid whose process is no longer the one that was
// listed (gone or reused) is left alone. Returns how many were ended.
int terminate(const QList<ProcessInfo> &processes, int graceMs);

} // namespace PlatformProcess
