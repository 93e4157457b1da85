#pragma once

#include "Tunnel/ProxyData.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

// The proxy tunnel of every raw connection the programs open: which proxy
// the companion workbench's options (HKCU SOFTWARE\Velmarch\Vek\Options)
// put in force, read anew for every connection, and the HTTP CONNECT and
// SOCKS5 handshakes through it. Replies are read exactly, so that no byte
// of the tunnel is taken by the handshake.
namespace tunnel {

class TunnelStream;

ProxyData readWorkbenchProxyOptions();
// The system proxy ("Internet Settings"), without user name or password.
ProxyData readIeProxyOptions();

// Narrow texts in the local code page. False when the text is not a stored
// password made with this key.
bool unscrambleProxyPassword(const std::string &stored, const std::string &key, std::string *password);

bool connectViaProxy(const ProxyData &proxy, TunnelStream &stream, const std::string &host, uint16_t port);
bool ConnectProxyServer(const ProxyData &proxy, TunnelStream &stream, const std::string &host, uint16_t port);
// Connects the stream to the proxy itself (no tunnel yet).
bool connectToProxy(const ProxyData &proxy, TunnelStream &stream);
// A plain http request through an HTTP proxy (sent in absolute form, no
// CONNECT): traced as every proxy connection, then connectToProxy.
bool connectForPlainHttp(const ProxyData &proxy, TunnelStream &stream);
bool HttpConnectTunnel(const ProxyData &proxy, TunnelStream &stream, const std::string &host, uint16_t port);
bool Socks5Handshake(const ProxyData &proxy, TunnelStream &stream);
bool Socks5Connect(TunnelStream &stream, const std::string &host, uint16_t port);

// "Basic <base64 of user:password>" for a proxy with a user name, else
// empty. Secret: never traced.
std::string proxyBasicCredentials(const ProxyData &proxy);

// True when a proxy's reply head (up to its blank line) accepts a CONNECT:
// "HTTP/1.1 200" or "HTTP/1.0 200" in any letter case.
bool connectReplyAccepted(const std::string &head);

std::pair<std::wstring, std::wstring> splitHostPort(const std::wstring &text);
std::wstring textBetween(const std::wstring &text, const std::wstring &start, const std::wstring &end);
bool hasLetter(const std::string &text);
// Resolver first, dotted address as fallback; 0 when the name cannot be
// resolved (never a broadcast address). Network byte order.
uint32_t resolveIpv4(const std::string &host);
// The same, given up (0) as soon as stopped() says so: the lookup runs on
// the C library's own worker, so a name server that never answers holds
// no thread of the caller's module. stopped() is asked every few ms.
uint32_t resolveIpv4(const std::string &host, const std::function<bool()> &stopped);

// Bounds of the handshake messages.
constexpr size_t MaxConnectReplyBytes = 64 * 1024;
constexpr size_t MaxSocksField = 255;

} // namespace tunnel
