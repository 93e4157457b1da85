/*
 * Finds one shared library among three possible places and loads it into this process with dlopen.
 * The overload without arguments takes folder and base name from the running executable and hands
 * them to the other, which settles on a single candidate and puts it to the file rule before
 * loading. The handle then rests in a file-wide holder whose destructor closes it at static
 * destruction.
 */
#include "Update/ZelkBremEngineHook.h"

#include "Platform/PlatformNames.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/core/PlatformExecutablePath.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void debugText(const QString &text)
{
    std::fprintf(stderr, "debug: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Released when the program ends.
struct LoadedEngine
{
    void *handle = nullptr;
    ~LoadedEngine()
    {
        if (handle)
            dlclose(handle);
    }
};
LoadedEngine g_engine;

} // namespace

bool bremEngineFileUsable(const QString &path)
{
    // lstat judges the path itself: a symbolic link is no regular file and is refused, even if its
    // target would pass.
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_uid != ::getuid() && st.st_uid != 0)
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool bremEngineHook(const QString &executableFolder, const QString &executableBaseName)
{
    const QString first = PlatformNames::libraryFileName(QStringLiteral("BremEngine.dll"));
    const QString second = PlatformNames::libraryFileName(QStringLiteral("BremEngine1.dll"));
    // RTLD_NOLOAD loads nothing; it gives a handle only if the library is already in the process.
    if (dlopen(QFile::encodeName(first).constData(), RTLD_NOW | RTLD_NOLOAD)) {
        // Already loaded by someone else: not ours to release.
        return true;
    }
    QString candidate = executableFolder + QLatin1Char('/') + first;
    debugText(candidate);
    if (!QFileInfo::exists(candidate)) {
        candidate = executableFolder + QLatin1Char('/') + second;
        // The registry is asked only when both names beside the executable are missing. Without a
        // base name or a "Path" value the candidate stays a missing file, and the test below ends
        // the search.
        if (!QFileInfo::exists(candidate) && !executableBaseName.isEmpty()) {
            const QString path = PlatformRegistry::value(QStringLiteral("HKEY_CURRENT_USER\\Software\\Velmarch\\Brem\\1.0\\Engine\\") + executableBaseName, QStringLiteral("Path")).toString();
            if (!path.isEmpty())
                candidate = path + QLatin1Char('/') + second;
        }
    }
    if (!QFileInfo::exists(candidate)) {
        debugText(candidate + QStringLiteral("Engine not Exist!"));
        return false;
    }
    // A file that fails the rule ends like a failed dlopen; no further place is tried.
    void *handle = bremEngineFileUsable(candidate) ? dlopen(QFile::encodeName(candidate).constData(), RTLD_NOW | RTLD_LOCAL)
                                                   : nullptr;
    if (!handle) {
        debugText(QStringLiteral("Load BremEngine Error!"));
        return false;
    }
    g_engine.handle = handle;
    debugText(QStringLiteral("Bremngine OK!"));
    return true;
}

bool bremEngineHook()
{
    const QString exe = QFile::decodeName(PlatformExecutablePath::executablePath().c_str());
    const QFileInfo info(exe);
    // baseName() stops at the first dot: /opt/x/Tool.1.bin gives the folder /opt/x and the key
    // name Tool.
    return bremEngineHook(info.absolutePath(), info.baseName());
}
