/*
 * Splits crash handling into an installation, which may allocate, and a fault path, which works on
 * what was prepared. installAs fills the fixed buffers of g_state and arranges the alternate stack
 * before it sets onUnguardedFault, since a fault may come right after that. On a fault,
 * crashExceptionFilter composes the dump name, has the dump written and starts the reporter; its
 * result decides whether the process ends at once or the default action follows. install and
 * installAtLoad differ only in the owner they pass on.
 */
#include "Common/log/ZelkCrashHandler.h"

#include "Platform/core/PlatformCrashDump.h"
#include "Platform/core/PlatformExecutablePath.h"
#include "Platform/core/PlatformFaultGuard.h"
#include "Platform/PlatformKnownFolders.h"
#include "Platform/PlatformNames.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/core/PlatformRuntimeDir.h"
#include "Base/ZelkConstants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr size_t kPathMax = 4096;

// Everything the handler reads, prepared by install().
struct CrashState
{
    char dumpFolder[kPathMax] = {};
    char version[64] = {};
    char reporter[kPathMax] = {};
    char titleArg[32] = {};
    char exeNameArg[kPathMax] = {};
    char dumpPath[kPathMax] = {};
    // The 16 extra bytes take the switch in front of the longest path: 10 characters of
    // "/dumpfile:", 4095 of path and the terminator make 4106 of 4112.
    char dumpFileArg[kPathMax + 16] = {};
};

// Fixed arrays in static storage: the handler may have interrupted the allocator, so it must find
// its buffers ready, and they exist before main, when a library installs at load.
CrashState g_state;
std::atomic<bool> g_installed{false};


void startReporter(const char *dumpPath)
{
    PlatformCrashDump::CrashText arg{g_state.dumpFileArg, sizeof(g_state.dumpFileArg)};
    arg.add("/dumpfile:");
    arg.add(dumpPath);
    // The first entry is the reporter's own path and the null ends the list. Only the dump
    // argument is built at crash time, because the dump's name contains the time.
    char *argv[] = {g_state.reporter, g_state.titleArg, g_state.exeNameArg, g_state.dumpFileArg, nullptr};
    PlatformCrashDump::startCrashReporter(argv);
}

void onUnguardedFault(int sig, siginfo_t *info, void *ucontext)
{
    // _exit runs no exit handlers or static destructors, which could stumble over the broken
    // state. The status follows the shell convention: SIGSEGV, 11, gives 139.
    if (crashExceptionFilter(sig, info, ucontext) == 1)
        _exit(128 + sig); // handled: no core file, no second report
}

void copyInto(char *dst, size_t size, const QByteArray &src)
{
    // Cuts instead of overflowing: the 32 bytes of titleArg take at most 31 characters. size must
    // be at least 1, or size - 1 wraps around.
    const size_t n = std::min(size - 1, size_t(src.size()));
    std::memcpy(dst, src.constData(), n);
    dst[n] = '\0';
}

} // namespace

namespace ZelkCrashHandler {

// Only characters that cannot change where the dump goes.
QByteArray fileNamePart(const QString &text)
{
    QByteArray out;
    for (const QChar c : text.left(32)) {
        // A character outside Latin-1 converts to 0 and so becomes "_" too. "5.1/../x" gives
        // "5.1_.._x": the dots stay, but without a slash they cannot climb out of the folder.
        const char l = c.toLatin1();
        const bool ok = (l >= '0' && l <= '9') || (l >= 'a' && l <= 'z') || (l >= 'A' && l <= 'Z') || l == '.'
                        || l == '-' || l == '_';
        out += ok ? l : '_';
    }
    return out;
}

QString prepareUserDumpFolder()
{
    QString folder = PlatformKnownFolders::path(PlatformKnownFolders::Folder::LocalAppData);
    if (folder.isEmpty())
        return QString();
    folder += QLatin1String("/Velmarch/Zelk/Dump");
    const QByteArray folderBytes = QFile::encodeName(folder);
    struct stat st;
    // The folder may have existed before, so its owner is compared as well. The empty result ends
    // up as an empty g_state.dumpFolder, which makes crashExceptionFilter decline.
    const bool folderOk = PlatformRuntimeDir::makePath(folderBytes.toStdString(), 0700)
                          && ::stat(folderBytes.constData(), &st) == 0 && st.st_uid == ::getuid();
    return folderOk ? folder : QString();
}

namespace {

void installAs(PlatformFaultGuard::FaultHandlerOwner owner)
{
    const QString exeFolder = QFile::decodeName(PlatformExecutablePath::executableFolder().c_str());

    copyInto(g_state.dumpFolder, sizeof(g_state.dumpFolder), QFile::encodeName(prepareUserDumpFolder()));

    QString version = crashHandlerVersion();
    // Keeps the version part of the dump name filled: without a registry value the name starts
    // with "Zelk_0_".
    if (version.isEmpty())
        version = QStringLiteral("0");
    copyInto(g_state.version, sizeof(g_state.version), fileNamePart(version));

    // The reporter is only ever run from beside the installed executable.
    copyInto(g_state.reporter, sizeof(g_state.reporter), QFile::encodeName(exeFolder + QLatin1Char('/') + PlatformNames::programName(QStringLiteral("VekCrash.exe"))));
    copyInto(g_state.titleArg, sizeof(g_state.titleArg), "/title:Vek");
    copyInto(g_state.exeNameArg, sizeof(g_state.exeNameArg),
             "/exename:" + QFile::encodeName(exeFolder + QLatin1Char('/') + PlatformNames::programName(QStringLiteral("Zelk.exe"))));

    PlatformCrashDump::prepareCrashDump();

    // The installing thread gets an alternate stack, so a stack overflow is
    // handled; the threads the program starts get theirs as they start.
    PlatformFaultGuard::ensureAlternateSignalStack();

    // The first library of the process to get here keeps its handler (the
    // others prepared the same paths and leave it in place) until the
    // program installs its own.
    PlatformFaultGuard::setUnguardedFaultHandler(onUnguardedFault, owner);
    keepUnhandledExceptionFilter();
    g_installed = true;
}

} // namespace

void install()
{
    installAs(PlatformFaultGuard::FaultHandlerOwner::Program);
}

void installAtLoad()
{
    installAs(PlatformFaultGuard::FaultHandlerOwner::Library);
}

bool isInstalled()
{
    return g_installed;
}

QString dumpFolder()
{
    return QFile::decodeName(g_state.dumpFolder);
}

QString reporterPath()
{
    return PlatformCrashDump::crashReporterUsable(g_state.reporter) ? QFile::decodeName(g_state.reporter) : QString();
}

} // namespace ZelkCrashHandler

int crashExceptionFilter(int sig, siginfo_t *info, void *ucontext)
{
    // Has to come before anything is written to g_state.dumpPath: crashing threads share that
    // buffer, and only the one let through here may fill it.
    if (!PlatformCrashDump::enterCrash())
        return 0; // a fault inside the handler: let the default action end it
    if (!g_state.dumpFolder[0])
        return 0;
    PlatformCrashDump::CrashText path{g_state.dumpPath, sizeof(g_state.dumpPath)};
    path.add(g_state.dumpFolder);
    path.add("/Zelk_");
    path.add(g_state.version);
    path.add("_");
    // The zone offset is a value kept ready outside the handler, since localtime() is not
    // async-signal-safe.
    PlatformCrashDump::crashAddLocalTime(path, PlatformFaultGuard::localUtcOffset());
    path.add(".dmp");
    // The reporter is started only for a dump that was written; otherwise the 0 leaves the fault
    // to the default action.
    if (!writeMiniDump(g_state.dumpPath, sig, info, ucontext))
        return 0;
    startReporter(g_state.dumpPath);
    return 1;
}

bool writeMiniDump(const char *path, int sig, const siginfo_t *info, const void *ucontext)
{
    return PlatformCrashDump::writeCrashDump(path, sig, info, ucontext, g_state.version,
                                          PlatformFaultGuard::localUtcOffset());
}

void purecallHandler()
{
    throw std::invalid_argument("");
}

QString crashHandlerVersion()
{
    return PlatformRegistry::value(ZelkRegKeys::Root, QStringLiteral("Version")).toString().left(260);
}

void keepUnhandledExceptionFilter()
{
    PlatformFaultGuard::keepFaultHandlers();
}
