/*
 * Answers questions about the machine and its network through the platform layer and the settings,
 * keeping no state between calls.
 */
#include "Common/system/ZelkSystemInfo.h"

#include "Base/ZelkConstants.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Platform/PlatformConnection.h"
#include "Platform/PlatformOsVersion.h"

#include <QDebug>

bool isInternetReachable()
{
    QString host;
    quint16 port = 0;
    const QString target = configIniValue(ZelkSiteSettings::InternetCheckHostKey, ZelkSiteSettings::InternetCheckHostDefault);
    // Without a usable host and port no connection is tried; the answer is simply "not reachable".
    if (!PlatformConnection::splitHostPort(target, &host, &port)) {
        qWarning() << "isInternetReachable: bad check host" << target;
        return false;
    }
    bool ok = false;
    int timeoutMs = configIniValue(ZelkSiteSettings::InternetCheckTimeoutKey,
                                   ZelkSiteSettings::InternetCheckTimeoutDefaultMs)
                        .toInt(&ok);
    // A setting such as "abc", 0 or -5 gives way to the default instead of reaching the connection
    // attempt.
    if (!ok || timeoutMs <= 0)
        timeoutMs = ZelkSiteSettings::InternetCheckTimeoutDefaultMs;
    return PlatformConnection::canConnect(host, port, timeoutMs);
}

bool isUacEnabled()
{
    return false;
}

bool is64BitWindows()
{
    PlatformOsVersion::Info info;
    // A failed read also gives false, so osProductName then reports "32位".
    return PlatformOsVersion::read(&info) && PlatformOsVersion::is64BitMachine();
}

QString osProductName()
{
    const QString servicePack; // the kernel has no service packs
    return PlatformOsVersion::productName() + QLatin1Char(' ') + servicePack + QLatin1Char(' ')
           + (is64BitWindows() ? QStringLiteral("64位") : QStringLiteral("32位"));
}
