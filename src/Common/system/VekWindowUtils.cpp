/*
 * Keeps one process-wide copy of the OS version behind a mutex and matches command-line switches.
 * Callers run readOsVersion() first; osVersion() then returns a copy, so it can be used without
 * the lock.
 */
#include "Common/system/VekWindowUtils.h"

#include "Platform/PlatformOsVersion.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutex>

#include <mutex>

namespace {

QMutex &osVersionLock()
{
    static QMutex lock;
    return lock;
}

VekOsVersion &osVersionValues()
{
    static VekOsVersion values;
    return values;
}

} // namespace

// Nothing to open on Linux: processes of the same user see each other, and
// the window-message layer accepts local messages from the same user only.
bool enableDebugPrivilege()
{
    return true;
}

void allowMessagesThroughUipi(unsigned, unsigned)
{
}

void readOsVersion()
{
    PlatformOsVersion::Info info;
    // A failed read leaves the earlier values and isRead untouched.
    if (!PlatformOsVersion::read(&info))
        return;
    QMutexLocker locker(&osVersionLock());
    VekOsVersion &v = osVersionValues();
    // Assigns only the base part, which is why isRead is set separately.
    static_cast<PlatformOsVersion::Info &>(v) = info;
    v.isRead = true;
}

VekOsVersion osVersion()
{
    QMutexLocker locker(&osVersionLock());
    return osVersionValues();
}

bool hasCommandLineSwitch(const QString &name)
{
    return hasCommandLineSwitch(name, QCoreApplication::arguments());
}

bool hasCommandLineSwitch(const QString &name, const QStringList &arguments)
{
    for (int i = 1; i < arguments.size(); ++i) {
        QString arg = arguments.at(i).trimmed();
        if (arg.isEmpty())
            continue;
        // One character is removed at most: "/Tray" matches "tray", while "--tray" becomes "-tray"
        // and does not.
        if (arg.startsWith(QLatin1Char('-')) || arg.startsWith(QLatin1Char('/')))
            arg.remove(0, 1);
        if (arg.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
