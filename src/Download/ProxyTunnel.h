#pragma once

#include "Download/ProxyData.h"

#include <cstdint>
#include <string>
#include <utility>

namespace tvd {

class CTcpSocket;

// The companion workbench's proxy options (HKCU SOFTWARE\Velmarch\Vek\Options),
// read anew for every connection.
ProxyData readWorkbenchProxyOptions();
// The system proxy ("Internet Settings"), without user name or password.
ProxyData readIeProxyOptions();

// Narrow texts in the local code page. False when the text is not a stored
// password made with this key.
bool unscrambleProxyPassword(const std::string &stored, const std::string &key, std::string *password);

bool connectViaProxy(const ProxyData &proxy, CTcpSocket &socket, const std::string &host, uint16_t port);
bool ConnectProxyServer(const ProxyData &proxy, CTcpSocket &socket, const std::string &host, uint16_t port);
// Connects the socket to the proxy itself (no tunnel yet).
bool connectToProxy(const ProxyData &proxy, CTcpSocket &socket);
bool HttpConnectTunnel(const ProxyData &proxy, CTcpSocket &socket, const std::string &host, uint16_t port);
bool Socks5Handshake(const ProxyData &proxy, CTcpSocket &socket);
bool Socks5Connect(CTcpSocket &socket, const std::string &host, uint16_t port);

// "Basic <base64 of user:password>" for a proxy with a user name, else
// empty. Secret: never traced.
std::string proxyBasicCredentials(const ProxyData &proxy);

std::pair<std::wstring, std::wstring> splitHostPort(const std::wstring &text);
std::wstring textBetween(const std::wstring &text, const std::wstring &start, const std::wstring &end);
bool hasLetter(const std::string &text);
uint32_t resolveIpv4(const std::string &host);

} // namespace tvd
