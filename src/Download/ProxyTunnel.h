#pragma once

// The proxy tunnel is shared with the main program's socket transport; the
// download library reaches it under its own names.
#include "Download/ProxyData.h"
#include "Tunnel/ProxyTunnel.h"

namespace tvd {

using tunnel::ConnectProxyServer;
using tunnel::HttpConnectTunnel;
using tunnel::Socks5Connect;
using tunnel::Socks5Handshake;
using tunnel::connectToProxy;
using tunnel::connectViaProxy;
using tunnel::hasLetter;
using tunnel::proxyBasicCredentials;
using tunnel::readIeProxyOptions;
using tunnel::readWorkbenchProxyOptions;
using tunnel::resolveIpv4;
using tunnel::splitHostPort;
using tunnel::textBetween;
using tunnel::unscrambleProxyPassword;

} // namespace tvd
