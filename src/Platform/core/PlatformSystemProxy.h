#pragma once

#include <string>

// The user's system proxy, in the text form of a Windows "ProxyServer"
// value: "host:port" for every protocol, or entries "protocol=host:port"
// separated by ";". Every reader of "the system proxy" (the settings
// readers, the download library's tunnel) takes it from here, so they agree.
//
// Source: the store's "Internet Settings" key when "ProxyEnable" is non-zero
// and "ProxyServer" is not empty; otherwise the environment a Linux desktop
// sets: https_proxy, http_proxy and all_proxy (the upper-case names when the
// lower-case ones are unset). User names and passwords in those URLs are not
// carried over: the system proxy has none.
class PlatformSystemProxy
{
public:
    static const char *const InternetSettingsPath;

    // Empty when no system proxy is set.
    static std::string server();

    // The entries of the environment, in the order https, http, all, each
    // once per protocol: "https=h:p;http=h:p;socks=h:p". A socks:// (socks4,
    // socks5, socks5h) URL gives a "socks" entry whatever its variable.
    static std::string fromEnvironment(const char *httpsProxy, const char *httpProxy, const char *allProxy);

    // "host:port" of a proxy URL ("http://user:pw@h:3128/", "h:3128",
    // "socks5h://h"); the port defaults to 1080 as in curl. *socks tells a
    // socks scheme. Empty for an empty host, an IPv6 literal (its colons
    // would split as a port) or a port that is not 1..65535.
    static std::string hostPortOfUrl(const std::string &url, bool *socks);
};
