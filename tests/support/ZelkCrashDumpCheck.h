#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <csignal>

// Reading a crash dump as its user would, afterwards: the backtrace's raw
// addresses against the dump's own module map, and addr2line.
namespace ZelkCrashDumpCheck {

// Empty when the dump's backtrace has a frame in the file `module` whose
// address the dump's map places inside that file, at the address inside it
// that the frame's line gives, and there addr2line names one of
// `functions` (inlined callers included); otherwise what is wrong.
QString frameResolvesInto(const QByteArray &dump, const QString &module, const QStringList &functions);

// Empty when dump is one whole dump of signal sig, as a single crash
// writes it: one header, the sections once each and in order, every
// backtrace line a frame, the end marker last; otherwise what is wrong.
QString wholeDump(const QByteArray &dump, int sig);

// Waits (bounded) until no process runs program, as its executable or as
// the script its interpreter runs; false when one still does.
bool waitUntilNotRunning(const QString &program);

// Empty when a host started again takes what a crashed one held
// (zelkHoldLockAndPort): the lock on lockPath, and the port, bound as a
// server starting again binds it (address reuse); else what is still held.
// Both are let go again before it returns.
QString takeLockAndPort(const QString &lockPath, quint16 port);

// A mask line ("SigBlk", "SigIgn", "SigCgt") of a status text as
// /proc/<pid>/status holds it; *found false when it is missing.
quint64 statusMask(const QByteArray &status, const char *name, bool *found);

// Empty when the status text shows no signal blocked, ignored or caught;
// otherwise the line that does.
QString signalStateClear(const QByteArray &status);

// The crash scenes with the loader busy on another thread that every crash
// helper plays by its mode word (see ZelkLoaderBusy.h).
struct LoaderBusyScene
{
    const char *name;
    const char *mode;
    int signal;
};
inline constexpr LoaderBusyScene LoaderBusyScenes[] = {
    {"constructor holds the loader", "loader-held", SIGSEGV},
    {"double free while loading", "double-free-loading", SIGABRT}};

// The bit of a signal in such a mask.
constexpr quint64 signalBit(int sig)
{
    return quint64(1) << (sig - 1);
}

} // namespace ZelkCrashDumpCheck
