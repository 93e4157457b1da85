/*
 * Gathers, while the process is still healthy, what a fault handler needs to write the updater's
 * crash dump, and registers that handler. Installation fills one static record with folder, host
 * and version, then hands onFault to the fault guard. On a fault the filter joins those parts into
 * a file path and has the dump written, after which the process exits. An empty folder or host
 * makes the filter pass the fault on instead.
 */
#include "Update/ZelkUpdateCrashHandler.h"

#include "Common/log/ZelkCrashHandler.h"
#include "Platform/core/PlatformCrashDump.h"
#include "Platform/core/PlatformFaultGuard.h"

#include <QFile>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>

#include <unistd.h>

namespace {

// Plain arrays with static lifetime, so the signal handler reads its inputs without allocating or
// touching Qt objects, which a fault may have left half changed.
struct UpdaterCrashState
{
    char folder[4096] = {};
    char host[128] = {};
    char version[64] = {};
    char path[4096 + 256] = {};
};

UpdaterCrashState g_crash;

void copyInto(char *dst, size_t size, const QByteArray &src)
{
    // Longer input is cut to leave room for the terminator: 70 bytes into the 64-byte version
    // field keep 63. size must be at least 1, or size - 1 wraps.
    const size_t n = std::min(size - 1, size_t(src.size()));
    std::memcpy(dst, src.constData(), n);
    dst[n] = '\0';
}

// 1: dump written (the process ends), 0: pass the fault on.
int updaterCrashFilter(int sig, siginfo_t *info, void *ucontext)
{
    if (!PlatformCrashDump::enterCrash() || !g_crash.folder[0] || !g_crash.host[0])
        return 0;
    PlatformCrashDump::CrashText path{g_crash.path, sizeof(g_crash.path)};
    path.add(g_crash.folder);
    path.add("/CN_");
    path.add(g_crash.host);
    path.add("_VekUpdate_");
    path.add(g_crash.version);
    path.add("_");
    PlatformCrashDump::crashAddLocalTime(path, PlatformFaultGuard::localUtcOffset());
    path.add(".dmp");
    PlatformCrashDump::writeCrashDump(g_crash.path, sig, info, ucontext, g_crash.version,
                                   PlatformFaultGuard::localUtcOffset());
    return 1;
}

void onFault(int sig, siginfo_t *info, void *ucontext)
{
    // _exit runs no exit handlers or static destructors, which could fault again. The code follows
    // the shell's convention, so signal 11 ends as 139.
    if (updaterCrashFilter(sig, info, ucontext) == 1)
        _exit(128 + sig);
}

} // namespace

bool installUpdaterCrashHandler()
{
    copyInto(g_crash.folder, sizeof(g_crash.folder), QFile::encodeName(ZelkCrashHandler::prepareUserDumpFolder()));
    char host[128] = {};
    if (::gethostname(host, sizeof(host) - 1) == 0)
        copyInto(g_crash.host, sizeof(g_crash.host), ZelkCrashHandler::fileNamePart(QString::fromLocal8Bit(host)));
    QString version = crashHandlerVersion();
    if (version.isEmpty())
        version = QStringLiteral("0");
    copyInto(g_crash.version, sizeof(g_crash.version), ZelkCrashHandler::fileNamePart(version));

    PlatformCrashDump::prepareCrashDump();

    PlatformFaultGuard::ensureAlternateSignalStack();
    // The program's handler: it replaces one that a library installed as it
    // loaded, and is kept in place against libraries loaded later.
    PlatformFaultGuard::setUnguardedFaultHandler(onFault, PlatformFaultGuard::FaultHandlerOwner::Program);
    keepUnhandledExceptionFilter();
    return g_crash.folder[0] != 0;
}

QString updaterDumpFolder()
{
    return QFile::decodeName(g_crash.folder);
}
