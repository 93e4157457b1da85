/*
 * A static front that passes proxy settings to and from the store functions and can install the
 * result for the process. No setter here calls SetApplicationProxy, so a caller that wants a
 * change to take effect at once calls it after the last write.
 */
#include "CommonFunc/ZelkNetworkProxy.h"

#include "Common/http/ZelkProxySettings.h"

#include <QNetworkProxy>

ZelkNetworkProxy::ZelkNetworkProxy() = default;

ZelkNetworkProxy &ZelkNetworkProxy::operator=(const ZelkNetworkProxy &) = default;

void ZelkNetworkProxy::SetProxySetting(ProxySetting setting)
{
    writeProxySetting(setting);
}

ProxySetting ZelkNetworkProxy::GetProxySetting()
{
    return ProxySetting(readProxySetting());
}

void ZelkNetworkProxy::SetProxyType(ProxyType type)
{
    writeProxyType(type);
}

void ZelkNetworkProxy::SetProxyServer(QString server)
{
    writeProxyServer(server);
}

void ZelkNetworkProxy::SetProxyPort(QString port)
{
    writeProxyPort(port);
}

void ZelkNetworkProxy::SetProxyUser(QString user)
{
    writeProxyUser(user);
}

void ZelkNetworkProxy::SetProxyPass(QString password)
{
    writeProxyPassword(password);
}

void ZelkNetworkProxy::SetManualProxyInfo(ProxyInfo info)
{
    writeManualProxyInfo(info);
}

ProxyInfo ZelkNetworkProxy::GetManualProxyInfo()
{
    return readManualProxyInfo();
}

bool ZelkNetworkProxy::GetNetworkProxy(QNetworkProxy &proxy)
{
    return fillNetworkProxy(proxy);
}

void ZelkNetworkProxy::SetApplicationProxy()
{
    QNetworkProxy proxy;
    // A default-constructed QNetworkProxy has the type DefaultProxy, so direct connections are
    // asked for explicitly when no proxy could be filled in.
    if (!GetNetworkProxy(proxy))
        proxy.setType(QNetworkProxy::NoProxy);
    QNetworkProxy::setApplicationProxy(proxy);
}
