#pragma once

#include "Common/http/ZelkProxyTypes.h"

class QNetworkProxy;

// The proxy settings of "HKEY_CURRENT_USER\Software\Velmarch\Zelk\Options"
// and the system proxy. One implementation for the shared-functions
// library, the main program and the settings pages; every call reads the
// store again, so any thread may call them.

// "UseProxy": 0 when missing or not a number; a value outside 0..2 reads
// as 0 too (with a warning), so no reader takes it for a proxy choice.
int readProxySetting();
// The manual values, the password unscrambled with proxyScrambleKey().
ProxyInfo readManualProxyInfo();
// The system proxy (PlatformSystemProxy) as one entry: the first
// ";"-separated piece that is not for ftp; "socks" in it means SOCKS5.
ProxyInfo readSystemProxyInfo();
// Fills proxy from the current choice. True only when it was filled with a
// host and a port in 1..65535; otherwise proxy is left as it was.
bool fillNetworkProxy(QNetworkProxy &proxy);
// The port text as a port, 0 unless it is plain decimal 1..65535.
quint16 proxyPortNumber(const QString &text);

// Writers of the same values. A password that the stored form cannot hold
// (too long, outside the local code page) is refused: writeProxyPassword
// keeps the old value, writeManualProxyInfo writes nothing at all; both
// return false and warn once, without the password.
bool writeProxySetting(int setting);
bool writeProxyType(int type);
bool writeProxyServer(const QString &server);
bool writeProxyPort(const QString &port);
bool writeProxyUser(const QString &user);
bool writeProxyPassword(const QString &password);
bool writeManualProxyInfo(const ProxyInfo &info);
