/*
 * Gathers the updater's helpers for the skin path, user rights, system version, windows, folder
 * trees and processes. Each is a free function that asks Qt, POSIX or the Platform layer when
 * called; only needsElevation keeps its answer. Failures come back as false, zero or an empty
 * string.
 */
#include "Update/ZelkUpdateUtils.h"

#include "Base/ZelkConstants.h"
#include "Common/system/VekWindowUtils.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformProcess.h"
#include "Platform/PlatformRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <unistd.h>

QString currentSkinFile()
{
    if (PlatformRegistry::valueNames(ZelkRegKeys::Skin).size() <= 1)
        return QString();
    return PlatformRegistry::value(ZelkRegKeys::Skin, ZelkSkinValues::Path).toString() + QLatin1Char('/')
           + PlatformRegistry::value(ZelkRegKeys::Skin, ZelkSkinValues::Name).toString();
}

bool isUserAdmin()
{
    return ::geteuid() == 0;
}

int osMajorVersion()
{
    VekOsVersion v = osVersion();
    // The version may not have been read yet, so it is read here on demand and fetched again; if
    // it is still unread the result is 0.
    if (!v.isRead) {
        readOsVersion();
        v = osVersion();
    }
    return v.isRead ? int(v.majorVersion) : 0;
}

bool needsElevation()
{
    // Exactly when this user cannot write the product folder; the kernel's
    // answer, which also knows root, groups and access lists.
    static const bool needed = [] {
        const QString path = PlatformRegistry::value(ZelkRegKeys::Root, QStringLiteral("Path")).toString();
        // Without a recorded, existing folder there is nothing to test, so no elevation is asked
        // for, and that answer too is kept for the process.
        if (path.isEmpty() || !QFileInfo(path).isDir())
            return false;
        return ::access(QFile::encodeName(path).constData(), W_OK) != 0;
    }();
    return needed;
}

bool bringWindowToFront(QWidget *window)
{
    if (!window)
        return false;
    // A minimised window has to be restored first, as show alone leaves it minimised. Otherwise a
    // minimised window that holds its parent is restored.
    if (window->isMinimized())
        window->showNormal();
    else if (window->parentWidget() && window->parentWidget()->window()->isMinimized())
        window->parentWidget()->window()->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    return window->isVisible();
}

bool removeDirectoryRecursively(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo root(path);
    // Tested before isDir, which follows links: a link to a folder would otherwise have its target
    // emptied.
    if (root.isSymLink())
        return QFile::remove(root.absoluteFilePath());
    // A missing path counts as done, while an existing non-folder is refused and left alone.
    if (!root.isDir())
        return !root.exists();
    const QString dirPath = root.absoluteFilePath();
    // The owner needs read to list the folder, and write and execute to remove its entries.
    QFile::setPermissions(dirPath, QFile::permissions(dirPath) | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                       | QFileDevice::ReadOwner);
    const QFileInfoList entries =
        QDir(dirPath).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        const QString p = entry.absoluteFilePath();
        if (entry.isSymLink()) {
            QFile::remove(p);
        } else if (entry.isDir()) {
            removeDirectoryRecursively(p);
        } else {
            if (!(entry.permissions() & QFileDevice::WriteOwner))
                QFile::setPermissions(p, QFileDevice::WriteOwner | QFileDevice::ReadOwner);
            QFile::remove(p);
        }
    }
    QDir().rmdir(dirPath);
    return true;
}

bool terminateProcessByName(const QString &exeName)
{
    if (PlatformProcess::comparableName(exeName).isEmpty())
        return false;
    const qint64 self = ::getpid();
    const QList<PlatformProcess::ProcessInfo> processes = PlatformProcess::currentUserProcesses();
    for (const PlatformProcess::ProcessInfo &p : processes) {
        // The updater skips itself, since it may match the name too.
        if (p.pid == self || !PlatformProcess::matchesName(p, exeName))
            continue;
        PlatformProcess::terminate({p}, 1000);
        return true;
    }
    return false;
}

QString updaterFolder()
{
    return PlatformPaths::applicationDir();
}

