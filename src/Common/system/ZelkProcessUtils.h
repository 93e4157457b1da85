#pragma once

#include <QString>
#include <QStringList>

#include <cwchar>

// Finding, ending and starting other programs by executable name. Names are
// whole base names with ".exe" ignored and letter case kept, as file names
// here are ("Zelk.exe" is the program Zelk, never zelk nor ZelkUpdate);
// only the current user's processes are seen (see PlatformProcess).

// Ends every other running process of that name: SIGTERM, then SIGKILL after
// a short grace. True only when at least one process was actually ended.
bool killProcessesByName(const QString &exeName);

// Ends the first other process (by pid) of that name, as killProcessesByName
// does. True when it was ended.
bool killFirstProcessByName(const QString &exeName);

// True when a process other than the caller runs under that name.
bool isOtherProcessRunning(const QString &exeName);
bool isOtherProcessRunningW(const wchar_t *exeName);

// Id of the first process (by pid) of that name other than the caller and
// the init process; 0 when there is none.
qint64 processIdByName(const QString &exeName);

// Starts program (made absolute) with arguments in its own folder. The
// child's PATH and LD_LIBRARY_PATH get the absolute "Common" folder of the
// installation ("InstallPath" in the registry, else the current folder)
// appended. The child is detached: it outlives the caller and its output
// goes where the caller's does. True when the program was started (its exec
// succeeded); wait is kept for callers, the start is always awaited (it
// takes no longer than the exec).
bool startProcessWithCommonPath(const QString &program, const QStringList &arguments, bool wait);
