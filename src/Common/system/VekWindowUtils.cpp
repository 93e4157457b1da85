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

bool enableDebugPrivilege()
{
    static std::once_flag once;
    std::call_once(once, [] { qInfo() << "debug privilege: not needed for processes of the same user"; });
    return true;
}

void allowMessagesThroughUipi(unsigned first, unsigned last)
{
    static std::once_flag once;
    std::call_once(once, [first, last] {
        qInfo() << "message filter: nothing to open for messages" << first << "to" << last
                << "(local messages are accepted from the same user only)";
    });
}

void readOsVersion()
{
    PlatformOsVersion::Info info;
    if (!PlatformOsVersion::read(&info))
        return;
    QMutexLocker locker(&osVersionLock());
    VekOsVersion &v = osVersionValues();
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
        if (arg.startsWith(QLatin1Char('-')) || arg.startsWith(QLatin1Char('/')))
            arg.remove(0, 1);
        if (arg.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
