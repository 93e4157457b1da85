#pragma once

#include <string>

namespace tunnel {

// The companion workbench's options key (current user): its proxy, and the
// library's own network settings beside it.
inline constexpr const char *WorkbenchOptions = "SOFTWARE\\Velmarch\\Vek\\Options";

// The proxy in force for one connection attempt.
struct ProxyData
{
    enum Type { None = 0, Http = 1, Socks5 = 2 };
    int type = None;
    std::wstring username;
    std::wstring password; // clear, held in memory only
    std::wstring ip;
    std::wstring port;
    // The stored password could not be unscrambled with the configured key:
    // the password is empty and is sent so; the proxy decides.
    bool passwordUnreadable = false;
};

} // namespace tunnel
