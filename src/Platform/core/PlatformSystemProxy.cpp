/*
 * Works out which proxy server to use and gives it as text. A stored registry setting comes first
 * and is returned as it stands. Otherwise the proxy environment variables are read, each URL is
 * cut down to host:port, and the results are joined into a list such as
 * "https=a:8080;socks=b:1080". Nothing is cached, so each call sees the current settings.
 */
#include "Platform/core/PlatformSystemProxy.h"

#include "Platform/core/PlatformRegistryStore.h"

#include <cctype>
#include <cstdlib>

const char *const PlatformSystemProxy::InternetSettingsPath =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

namespace {

std::string lower(std::string text)
{
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// An empty lower-case variable counts as unset. The result can still be null or empty, which
// fromEnvironment skips.
const char *envEither(const char *lowerName, const char *upperName)
{
    const char *value = std::getenv(lowerName);
    if (value && *value)
        return value;
    return std::getenv(upperName);
}

} // namespace

std::string PlatformSystemProxy::hostPortOfUrl(const std::string &url, bool *socks)
{
    if (socks)
        *socks = false;
    std::string rest = url;
    const size_t scheme = rest.find("://");
    if (scheme != std::string::npos) {
        const std::string name = lower(rest.substr(0, scheme));
        // Matches by prefix, so socks4, socks5 and socks5h all count.
        if (socks)
            *socks = name.compare(0, 5, "socks") == 0;
        rest = rest.substr(scheme + 3);
    }
    const size_t slash = rest.find('/');
    if (slash != std::string::npos)
        rest.resize(slash);
    // Drops user:password@. The last '@' is taken, so one inside the password does no harm.
    const size_t at = rest.rfind('@');
    if (at != std::string::npos)
        rest = rest.substr(at + 1);
    if (rest.empty() || rest[0] == '[')
        return std::string();
    std::string host = rest;
    std::string port = "1080";
    const size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    // At most five digits, so value below cannot overflow before the range check.
    if (host.empty() || port.empty() || port.size() > 5)
        return std::string();
    long value = 0;
    for (char c : port) {
        if (c < '0' || c > '9')
            return std::string();
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535)
        return std::string();
    // These characters would break the "protocol=host:port;..." list built from the result.
    for (char c : host) {
        if (c == ';' || c == '=' || std::isspace(static_cast<unsigned char>(c)))
            return std::string();
    }
    return host + ":" + port;
}

std::string PlatformSystemProxy::fromEnvironment(const char *httpsProxy, const char *httpProxy, const char *allProxy)
{
    struct Entry
    {
        const char *url;
        const char *protocol;
    };
    const Entry entries[] = {{httpsProxy, "https"}, {httpProxy, "http"}, {allProxy, "http"}};
    std::string out;
    // Semicolons on both sides make whole names match: ";http;" is not found in ";https;".
    std::string used = ";";
    for (const Entry &entry : entries) {
        if (!entry.url || !*entry.url)
            continue;
        bool socks = false;
        const std::string hostPort = hostPortOfUrl(entry.url, &socks);
        if (hostPort.empty())
            continue;
        // A SOCKS URL is filed under socks whichever variable held it; the first entry for a
        // protocol wins.
        const std::string protocol = socks ? "socks" : entry.protocol;
        if (used.find(";" + protocol + ";") != std::string::npos)
            continue;
        used += protocol + ";";
        if (!out.empty())
            out += ";";
        out += protocol + "=" + hostPort;
    }
    return out;
}

std::string PlatformSystemProxy::server()
{
    uint32_t enable = 0;
    std::string stored;
    if (PlatformRegistryStore::readDWord(InternetSettingsPath, "ProxyEnable", &enable) && enable != 0
        && PlatformRegistryStore::readString(InternetSettingsPath, "ProxyServer", &stored) && !stored.empty())
        return stored;
    return fromEnvironment(envEither("https_proxy", "HTTPS_PROXY"), envEither("http_proxy", "HTTP_PROXY"),
                           envEither("all_proxy", "ALL_PROXY"));
}
