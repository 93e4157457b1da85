#pragma once

#include "Base/ZelkCommonFuncGlobal.h"
#include "Common/http/ZelkProxyTypes.h"

#include <QString>

class QNetworkProxy;

// The program's proxy settings in the current user's store, and the
// application-wide proxy made from them. Static only; every call reads or
// writes the store anew. Passwords are stored scrambled, never in clear.
class ZELKCOMMONFUNC_EXPORT ZelkNetworkProxy
{
public:
    ZelkNetworkProxy();
    ZelkNetworkProxy &operator=(const ZelkNetworkProxy &other);

    static void SetProxySetting(ProxySetting setting);
    // The stored choice; a value outside 0..2 reads as 0.
    static ProxySetting GetProxySetting();
    static void SetProxyType(ProxyType type);
    static void SetProxyServer(QString server);
    static void SetProxyPort(QString port);
    static void SetProxyUser(QString user);
    // A password the stored form cannot hold leaves the stored one as it was.
    static void SetProxyPass(QString password);
    // Password, user, port, server and type; nothing at all when the
    // password cannot be stored. "UseProxy" is not touched.
    static void SetManualProxyInfo(ProxyInfo info);
    static ProxyInfo GetManualProxyInfo();
    // True only when proxy was filled with a host and a usable port.
    static bool GetNetworkProxy(QNetworkProxy &proxy);
    // Installs the current choice for every later connection of the process:
    // the filled proxy, or no proxy at all.
    static void SetApplicationProxy();
};
