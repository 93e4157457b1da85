#pragma once

#include <QString>

// The stored proxy choice ("UseProxy").
enum ProxySetting {
    ProxySettingNone = 0,
    ProxySettingSystem = 1,
    ProxySettingManual = 2
};

// The stored proxy protocol ("ProxyType").
enum ProxyType {
    ProxyTypeHttp = 0,
    ProxyTypeSocks5 = 1
};

// One proxy as stored or as found in the system settings. The password is
// clear text, held in memory only.
struct ProxyInfo
{
    int type = ProxyTypeHttp;
    QString server;
    QString port;
    QString user;
    QString password;
};
